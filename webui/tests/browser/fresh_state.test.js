// A page shows the agent's true state however it was opened: events in date order from the
// load on, each alarm counted once, and what other clients changed.
import { after, afterEach, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { startAgent, openPage, until, sleep } from './harness.js'

const GERMAN = JSON.parse(readFileSync(new URL('../../../package/scripts/config/i18n/de.json', import.meta.url), 'utf8'))
let agent
const browsers = []

async function browserAt (url) {
  const browser = await openPage(url)
  browsers.push(browser)
  await browser.page.waitForSelector('.e-menu', { timeout: 20000 })
  return browser
}

async function text (page, selector) {
  return (await page.locator(selector).first().textContent()).trim()
}

async function storedAlarmCount () {
  return Object.keys((await agent.get('alarms', 2)) || {}).filter((key) => key.startsWith('@')).length
}

async function acPresent () {
  const devices = await agent.get('devices', 4)
  return Object.values(devices)[0].status['UPS.PowerSummary.PresentStatus.ACPresent']
}

before(async () => {
  agent = await startAgent()
})

// An open page keeps drawing: each test's browsers end with it.
afterEach(async () => {
  while (browsers.length) await browsers.pop().close()
})

after(async () => {
  await agent?.stop()
})

describe('a fresh page', () => {
  it('opened after mains off, on and off again 4 s apart shows "On battery" and keeps it', async () => {
    for (const line of ['mains off', 'mains on', 'mains off']) {
      agent.control(line)
      await until(async () => (await acPresent()) === (line === 'mains on' ? 1 : 0), 15000, line)
      await sleep(4000)
    }
    const { page, screenshot } = await browserAt(agent.url)
    await page.waitForSelector('#statusPanel .e-running')
    for (let i = 0; i < 6; i++) {
      assert.equal(await text(page, '.e-running'), 'On battery')
      await sleep(1000)
    }
    assert.equal(await text(page, '.e-state-text'), 'On battery')
    await screenshot('state_on_battery')
  })

  it('counts each stored alarm once, and a list cleared stays cleared in a new browser', async () => {
    const first = await browserAt(agent.url)
    const stored = await storedAlarmCount()
    assert.ok(stored > 0, 'the mains changes were recorded')
    await until(async () => Number(await text(first.page, '#menuPanelAlarms .e-badge')) === await storedAlarmCount(), 10000, 'the badge at the stored count')
    await first.page.click('#menuPanelAlarms')
    assert.equal(await first.page.locator('#logsPanel .e-alarm').count(), await storedAlarmCount())
    await first.page.click('.e-clear-alarms')
    await first.page.getByRole('button', { name: 'OK' }).click()
    await until(async () => (await storedAlarmCount()) === 0, 10000, 'the agent cleared its alarms')
    const second = await browserAt(agent.url)
    await second.page.click('#menuPanelAlarms')
    await sleep(3000) // the first polls
    // Alarms raised since the clearing (the UPS is still on battery) are listed; cleared ones never.
    const badge = async () => (await second.page.locator('#menuPanelAlarms .e-badge').count()) ? Number(await text(second.page, '#menuPanelAlarms .e-badge')) : 0
    await until(async () => {
      const listed = await second.page.locator('#logsPanel .e-alarm').count()
      return listed === await storedAlarmCount() && (await badge()) === listed
    }, 15000, 'the list and the badge at the alarms stored since the clearing')
    assert.ok((await storedAlarmCount()) < stored, 'the cleared alarms stay cleared')
    agent.control('mains on')
  })

  it('shows a language chosen in another tab in its own field within 2 s', async () => {
    const { page, newTab } = await browserAt(agent.url)
    const other = await newTab()
    await other.waitForSelector('.e-menu', { timeout: 20000 })
    for (const tab of [page, other]) await tab.click('#menuPanelSettings')
    const field = '[data-field="i18n/localization"] .q-field__native'
    await other.waitForSelector(field)
    await page.click('[data-field="i18n/localization"] .q-select')
    await page.getByRole('option', { name: 'German (DE)' }).click()
    const chosen = Date.now()
    await until(async () => (await text(other, field)).includes(GERMAN['/Settings/System/Language/de']), 2000, 'the other tab\'s field')
    assert.ok(Date.now() - chosen <= 2000)
    await agent.setting('i18n/localization', 'en')
    await until(async () => (await text(page, field)).includes('English'), 2000, 'English again, set by a third client')
  })
})
