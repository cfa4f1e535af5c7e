// The settings panels against the agent with the simulated UPS: power source, agent settings, device settings.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { startAgent, openPage, until, sleep } from './harness.js'

// SET_REPORT of the feature report 0x0F (UPS.PowerSummary.RemainingCapacityLimitSetting) in the transfer log.
const SET_CAPACITY_LIMIT = /control 21 09 030F /g
const CAPACITY_LIMIT = 'UPS.PowerSummary.RemainingCapacityLimitSetting'
let agent, browser, page

async function pick (field, option) {
  await page.click('[data-field="' + field + '"] .q-select')
  await page.getByRole('option', { name: option, exact: true }).click()
}

before(async () => {
  agent = await startAgent()
  browser = await openPage(agent.url)
  page = browser.page
  await page.waitForSelector('.e-menu', { timeout: 20000 })
  await page.click('#menuPanelSettings')
})

after(async () => {
  await browser?.close()
  await agent?.stop()
})

describe('settings panels', () => {
  it('writes a changed shutdown duration into data/config.json', async () => {
    await pick('protection/shutdownDuration', '2 minutes')
    await until(() => (agent.config().protection || {}).shutdownDuration === 120, 10000, 'shutdownDuration 120 in data/config.json')
  })

  it('clamps a custom value to the limits before it is sent', async () => {
    await page.click('[data-field="protection/shutdownDuration"] .e-custom-value')
    await page.locator('.e-custom-dialog input').fill('5000')
    await page.locator('.e-custom-dialog input').press('Enter')
    await until(() => (agent.config().protection || {}).shutdownDuration === 1800, 10000, 'shutdownDuration 1800 in data/config.json')
  })

  it('writes a device setting to the simulated UPS', async () => {
    await page.getByRole('tab', { name: 'Device' }).click()
    await page.getByText('Battery', { exact: true }).click()
    const input = page.locator('[data-field="' + CAPACITY_LIMIT + '"] input')
    await input.fill('30')
    await input.press('Enter')
    await until(() => agent.transferLog().match(SET_CAPACITY_LIMIT), 15000, 'a SET_REPORT of the capacity limit')
    await until(async () => (await agent.get('devices', 4))[Object.keys(await agent.get('devices', 2))[0]].status[CAPACITY_LIMIT] === 30,
      10000, 'the written value read back')
    await browser.screenshot('settings_device')
  })

  it('refuses an out-of-range value in the page and says why', async () => {
    const writes = (agent.transferLog().match(SET_CAPACITY_LIMIT) || []).length
    const input = page.locator('[data-field="' + CAPACITY_LIMIT + '"] input')
    await input.fill('150')
    await input.press('Enter')
    await page.locator('[data-field="' + CAPACITY_LIMIT + '"]', { hasText: '0 % – 100 %' }).waitFor({ timeout: 5000 })
    await browser.screenshot('settings_out_of_range')
    await sleep(2000)
    assert.equal((agent.transferLog().match(SET_CAPACITY_LIMIT) || []).length, writes)
    assert.deepEqual(browser.errors, [])
  })

  // Last: choosing the power source restarts its acquisition, and the new descriptor reloads the page.
  it('scans for the simulated UPS and makes the chosen one the power source', async () => {
    const devices = await agent.get('devices', 4)
    const [uid] = Object.keys(devices)
    const name = devices[uid].status['System.Name']
    assert.ok(name, 'the simulated UPS has a name')
    await page.getByRole('tab', { name: 'System' }).click()
    await page.click('.e-power-source-edit')
    await page.click('.e-scan')
    await page.locator('.q-notification', { hasText: /Found \d+ device\(s\)|No new device found/ }).first().waitFor({ timeout: 20000 })
    await page.click('.e-select-device .q-select')
    await page.locator('.q-menu .q-item', { hasText: name }).first().click()
    await page.locator('.q-menu').waitFor({ state: 'hidden' })
    await browser.screenshot('power_source_dialog')
    const chosen = page.waitForRequest((request) => /"action":"setPowerSource"/.test(request.postData() || ''))
    await page.click('.e-choose')
    assert.equal(JSON.parse((await chosen).postData()).params.uid, uid)
    await page.locator('.e-select-device').waitFor({ state: 'hidden' })
    await until(async () => ((await agent.get('settings', 4)).config.protection || {}).powerSource === uid, 15000, 'the power source setting')
    await until(async () => (await page.locator('.e-power-source-name').textContent()).startsWith(name), 10000, 'the card name')
    // The new descriptor reloads the page: a picture taken across the reload
    // waits for it, so it is taken on the reloaded page.
    await page.waitForEvent('load', { timeout: 15000 }).catch(() => {})
    await page.waitForSelector('.e-menu', { timeout: 20000 })
    await page.click('#menuPanelSettings')
    await page.getByRole('tab', { name: 'System' }).click()
    await until(async () => (await page.locator('.e-power-source-name').textContent()).startsWith(name), 10000, 'the card name after the reload')
    await browser.screenshot('settings_system')
  })
})
