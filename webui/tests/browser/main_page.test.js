// The main page against the agent with the simulated UPS: status, mains loss, alarms, language, routes.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { startAgent, openPage, until, sleep } from './harness.js'

const GERMAN = JSON.parse(readFileSync(new URL('../../../package/scripts/config/i18n/de.json', import.meta.url), 'utf8'))
let agent, browser, page

async function powerSourceStatus () {
  const settings = await agent.get('settings', 4)
  const devices = await agent.get('devices', 4)
  const uid = (settings.config.protection || {}).powerSource || Object.keys(devices)[0]
  return devices[uid].status
}

async function text (selector) {
  return (await page.locator(selector).first().textContent()).trim()
}

before(async () => {
  agent = await startAgent()
  browser = await openPage(agent.url)
  page = browser.page
})

after(async () => {
  await browser?.close()
  await agent?.stop()
})

describe('main page', () => {
  it('loads with no console errors and shows the simulated UPS', async () => {
    await page.waitForSelector('#statusPanel .e-capacity', { timeout: 20000 })
    const status = await powerSourceStatus()
    await until(async () => (await text('.e-capacity')).startsWith(status['UPS.PowerSummary.RemainingCapacity'] + ' %'), 10000, 'the capacity')
    assert.equal(await text('.e-running'), 'On utility power')
    const voltage = status['UPS.PowerConverter.Output.Voltage']
    if (voltage !== undefined) assert.match(await text('#statusPanel .e-power-card'), new RegExp(voltage + ' V'))
    assert.equal(await page.title(), 'Tavex UPS Halyard')
    await browser.screenshot('main_page_status')
    assert.deepEqual(browser.errors, [])
  })

  it('shows the loss of mains and its alarm without a reload', async () => {
    await page.evaluate(() => { window.notReloaded = true })
    agent.control('mains off')
    await until(async () => (await text('.e-running')) === 'On battery', 20000, 'the on-battery state')
    await page.locator('.q-notification', { hasText: 'The system is powered by the UPS battery' }).first().waitFor({ timeout: 10000 })
    assert.equal(await page.evaluate(() => window.notReloaded), true)
    await sleep(600) // the notification's entrance
    await browser.screenshot('status_on_battery')
  })

  it('lists the alarm, and clearing the list empties it', async () => {
    await page.click('#menuPanelAlarms')
    await page.locator('#logsPanel .e-alarm', { hasText: 'The system is powered by the UPS battery' }).first().waitFor()
    assert.ok(Number(await text('#menuPanelAlarms .e-badge')) > 0)
    await browser.screenshot('alarms_panel')
    // Mains back before the clearing: on battery, a slow run could see a new alarm after it.
    agent.control('mains on')
    await page.locator('#logsPanel .e-alarm', { hasText: 'The system is powered by the utility' }).first().waitFor()
    await page.click('.e-clear-alarms')
    await page.getByRole('button', { name: 'OK' }).click()
    await until(async () => (await page.locator('#logsPanel .e-alarm').count()) === 0, 10000, 'an empty alarm list')
    assert.equal(await page.locator('#menuPanelAlarms .e-badge').count(), 0)
  })

  it('switches the language of every text', async () => {
    await page.click('#menuPanelSettings')
    await page.click('[data-field="i18n/localization"] .q-select')
    await page.getByRole('option', { name: 'German (DE)' }).click()
    await until(async () => (await text('#menuPanelSettings .e-menu-label')) === GERMAN['/Menu/Settings'], 15000, 'the German menu')
    assert.equal(await text('#menuPanelAlarms .e-menu-label'), GERMAN['/Menu/Alarms'])
    assert.match(await text('#settingsPanel'), new RegExp(GERMAN['/Settings/System/PowerSource/Title']))
    await browser.screenshot('settings_german')
    await page.click('[data-field="i18n/localization"] .q-select')
    await page.getByRole('option', { name: GERMAN['/Settings/System/Language/en'] }).click()
    await until(async () => (await text('#menuPanelSettings .e-menu-label')) === 'Settings', 15000, 'the English menu')
  })

  it('shows the software information', async () => {
    await page.click('#menuPanelInfo')
    await until(async () => /Tavex UPS Halyard v3\.00/.test(await text('#infoPanel .e-version')), 5000, 'the version')
    assert.equal(await page.locator('#infoPanel .e-download a').getAttribute('href'), 'https://www.tavex.example/ups-halyard')
    await browser.screenshot('info_panel')
  })

  it('switches to the developer page and back by the hash alone, with one long poll', async () => {
    const polls = new Set()
    page.on('request', (request) => { if (/"cmd":"events"/.test(request.postData() || '')) polls.add(request) })
    page.on('requestfinished', (request) => polls.delete(request))
    page.on('requestfailed', (request) => polls.delete(request))
    await page.evaluate(() => { window.location.hash = '/dev' })
    await page.getByText('Tarvo Dev Tool').waitFor()
    await page.evaluate(() => { window.location.hash = '/' })
    await page.waitForSelector('.e-menu')
    await sleep(3000)
    assert.ok(polls.size <= 1, polls.size + ' long polls at once')
    assert.equal(await page.evaluate(() => window.notReloaded), true)
    assert.deepEqual(browser.errors, [])
  })
})
