// The developer page against a developer build of the agent, and against a normal one.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { startAgent, openPage, until } from './harness.js'

async function openDevPage (agent) {
  const browser = await openPage(agent.url)
  await browser.page.evaluate(() => { window.location.hash = '/dev' })
  await browser.page.getByText('Tarvo Dev Tool').waitFor()
  return browser
}

async function run (page, code) {
  const before = await page.locator('.e-dev-row').count()
  await page.fill('.e-dev-code', code)
  await page.press('.e-dev-code', 'Control+Enter')
  await until(async () => (await page.locator('.e-dev-row').count()) > before, 10000, 'the answer to ' + code)
  const row = page.locator('.e-dev-row').first()
  return { mark: (await row.locator('.e-dev-mark').textContent()).trim(), result: (await row.locator('.e-dev-result').textContent()).trim() }
}

const treeLabels = (page) => page.locator('.q-tree__node-header-content').allTextContents()

describe('developer page in developer mode', () => {
  let agent, browser, page

  before(async () => {
    agent = await startAgent({ developerKey: 'browser-test-key' })
    browser = await openDevPage(agent)
    page = browser.page
  })

  after(async () => {
    await browser?.close()
    await agent?.stop()
  })

  it('evaluates a command and marks errors', async () => {
    assert.equal(await page.title(), 'Tarvo Dev 🛠️')
    assert.deepEqual(await run(page, '1+1'), { mark: '▶️', result: '2' })
    const failed = await run(page, 'null.x')
    assert.equal(failed.mark, '💥')
    assert.match(failed.result, /^Error: /)
    // A result holding markup stays text.
    assert.equal((await run(page, '"<b id=injected>x</b>"')).result, '<b id=injected>x</b>')
    assert.equal(await page.locator('#injected').count(), 0)
    await browser.screenshot('dev_tools')
  })

  it('explores the global objects and restores the expanded tree after a reload', async () => {
    await page.locator('.q-tree__node-header', { hasText: 'Explorer' }).locator('.q-tree__arrow').click()
    await until(async () => {
      const labels = await treeLabels(page)
      return labels.some((l) => /\*️⃣ Settings$/.test(l)) && labels.some((l) => /Acquisition$/.test(l))
    }, 10000, 'Settings and Acquisition in the explorer')
    await page.locator('.q-tree__node-header', { hasText: /\*️⃣ Settings$/ }).locator('.q-tree__arrow').click()
    await until(async () => (await treeLabels(page)).some((l) => /options$/.test(l)), 10000, 'the settings\' children')
    await page.locator('.q-tree__node-header-content', { hasText: /options$/ }).click()
    assert.equal(await page.inputValue('.e-dev-code'), 'Settings.options')

    await page.reload()
    await page.getByText('Tarvo Dev Tool').waitFor()
    await until(async () => (await treeLabels(page)).some((l) => /options$/.test(l)), 10000, 'the expanded nodes again')
    const history = await page.evaluate(() => JSON.parse(window.localStorage.getItem('devToolSettings')).cmdHistory)
    assert.deepEqual(history, ['"<b id=injected>x</b>"', 'null.x', '1+1'])
    assert.deepEqual(browser.errors, [])
  })
})

describe('developer page outside developer mode', () => {
  let agent, browser

  before(async () => {
    agent = await startAgent()
    browser = await openDevPage(agent)
  })

  after(async () => {
    await browser?.close()
    await agent?.stop()
  })

  it('evaluates nothing: the row has no result', async () => {
    assert.deepEqual(await run(browser.page, '1+1'), { mark: '', result: '' })
  })
})
