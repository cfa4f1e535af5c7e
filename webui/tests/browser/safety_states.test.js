// Writes that switch power off ask first; the power-source dialog says why it keeps a source;
// each state a user must see at a glance has its own icon and text.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { startAgent, openPage, until, sleep } from './harness.js'

const OUTLET_OFF = 'UPS.OutletSystem.Outlet[2].DelayBeforeShutdown'
const SET_REPORT = /control 21 09 /g
let agent, browser, page, uid

const setReports = () => (agent.transferLog().match(SET_REPORT) || []).length

async function text (selector) {
  return (await page.locator(selector).first().textContent()).trim()
}

async function status (path) {
  return (await agent.get('devices', 4))[uid]?.status[path]
}

before(async () => {
  agent = await startAgent()
  uid = Object.keys(await agent.get('devices', 2))[0]
  browser = await openPage(agent.url)
  page = browser.page
  await page.waitForSelector('.e-menu', { timeout: 20000 })
})

after(async () => {
  await browser?.close()
  await agent?.stop()
})

describe('dangerous writes', () => {
  it('asks before an outlet is switched off, naming it, and writes nothing until confirmed', async () => {
    await page.click('#menuPanelSettings')
    await page.getByRole('tab', { name: 'Device' }).click()
    const group = page.locator('.e-device-tab > .q-expansion-item', { has: page.locator('[data-field="' + OUTLET_OFF + '"]') })
    await group.locator('.q-item').first().click()
    const button = page.locator('[data-field="' + OUTLET_OFF + '"] .e-switch-command')
    await button.waitFor()
    const before = setReports()
    await button.click()
    const dialog = page.locator('.e-confirm-switch-off')
    await dialog.waitFor()
    assert.match(await dialog.textContent(), /Switch off Outlet group #1\?/)
    await sleep(300)
    await browser.screenshot('confirm_switch_off')
    await sleep(1500)
    assert.equal(setReports(), before, 'nothing written while the question is open')
    await dialog.getByRole('button', { name: 'Cancel' }).click()
    await sleep(1500)
    assert.equal(setReports(), before, 'nothing written after Cancel')
    await button.click()
    await dialog.locator('.e-confirm-ok').click()
    await until(() => setReports() > before, 10000, 'the switch-off written once confirmed')
    // Cancelling the countdown switches nothing off: no question.
    await until(async () => (await status(OUTLET_OFF)) > 0, 10000, 'the countdown running')
    await page.locator('[data-field="' + OUTLET_OFF + '"] .e-switch-command').click()
    await until(async () => (await status(OUTLET_OFF)) === -1, 10000, 'the countdown cancelled')
    assert.equal(await page.locator('.e-confirm-switch-off').count(), 0)
  })

  it('keeps the power source when a typed host matches nothing, and says why', async () => {
    // The outlet's switching may have the agent rebuild the descriptor, which reloads the page.
    await page.waitForEvent('load', { timeout: 4000 }).catch(() => {})
    await page.waitForSelector('.e-menu', { timeout: 20000 })
    const asked = []
    page.on('request', (request) => { if (/"action":"setPowerSource"/.test(request.postData() || '')) asked.push(request) })
    await page.click('#menuPanelSettings')
    await page.getByRole('tab', { name: 'System' }).click()
    await page.click('.e-power-source-edit')
    const picker = page.locator('.e-select-device .q-select input')
    await picker.fill('no-such-host.example')
    await page.locator('.e-select-device .e-h2').click() // leaves the select: the text becomes the selection
    await page.click('.e-choose')
    await page.locator('.q-notification', { hasText: "No device matches 'no-such-host.example'" }).waitFor({ timeout: 5000 })
    assert.equal(asked.length, 0)
    assert.ok(await page.locator('.e-select-device').isVisible(), 'the dialog stays open')
    await browser.screenshot('power_source_no_match')
    await page.locator('.e-select-device').getByRole('button', { name: 'Cancel' }).click()
  })
})

describe('states at a glance', () => {
  it('shows a running shutdown countdown on the status panel', async () => {
    await agent.setting('protection/shutdownTimer', 600)
    await page.click('#menuPanelStatus')
    agent.control('mains off')
    await page.locator('.e-state-text', { hasText: 'On battery' }).waitFor({ timeout: 20000 })
    const countdown = page.locator('#statusPanel .e-countdown')
    await countdown.waitFor({ timeout: 30000 })
    const first = await countdown.textContent()
    assert.match(first, /Shutdown in \d+ minutes?/)
    await sleep(2100)
    assert.notEqual(await countdown.textContent(), first, 'it counts down')
    await browser.screenshot('state_countdown')
    agent.control('mains on')
    await countdown.waitFor({ state: 'detached', timeout: 30000 })
    await agent.setting('protection/shutdownTimer', -1)
  })

  it('tells output off, no UPS and an agent that does not answer apart', async () => {
    await agent.request({ cmd: 'set', module: 'Device', uid, path: 'UPS.PowerSummary.DelayBeforeShutdown', value: 1 })
    await page.locator('.e-state-text', { hasText: 'The UPS output is off' }).waitFor({ timeout: 30000 })
    assert.equal(await text('.e-state-icon'), 'power_off')
    await browser.screenshot('state_output_off')

    // The removal's reset empties the page and loads it again: the agent stops only once that
    // load is answered, or the banner would have no labels to show.
    const reloaded = page.waitForResponse((response) => /"cmd":"get"/.test(response.request().postData() || ''), { timeout: 30000 })
    agent.control('unplug')
    await page.locator('#statusPanel .e-no-device', { hasText: 'No UPS detected' }).waitFor({ timeout: 30000 })
    await (await reloaded).finished()
    await browser.screenshot('state_no_ups')

    await agent.stop()
    await page.locator('.e-banner', { hasText: "'UPS Halyard' is unreachable." }).waitFor({ timeout: 30000 })
    assert.equal(await text('.e-banner .q-icon'), 'cloud_off')
    await browser.screenshot('state_agent_unreachable')
    agent = null
  })
})
