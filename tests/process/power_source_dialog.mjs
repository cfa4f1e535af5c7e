// The power-source dialog in headless Chromium: a LIST scan lists the network
// card, its details show, and OK makes it the power source.
//   node power_source_dialog.mjs <agent url> <card uid> <card host> <connect mode> <card model>
// Prints "dialog: all checks passed", or the failed check and exits 1.
import assert from 'node:assert/strict'
import { openPage, runChecks } from '../../webui/tests/browser/harness.js'

const [url, uid, host, connectMode, cardModel] = process.argv.slice(2)
const browser = await openPage(url)
await runChecks(browser, 'dialog', 'power_source_network_card', async (page) => {
  await page.waitForSelector('.e-menu', { timeout: 20000 })
  await page.click('#menuPanelSettings')
  await page.getByRole('tab', { name: 'System' }).click()
  await page.click('.e-power-source-edit')
  await page.click('.e-scan')
  await page.locator('.q-notification', { hasText: /Found \d+ device\(s\)/ }).first().waitFor({ timeout: 30000 })
  await page.click('.e-select-device .q-select')
  const option = page.locator('.q-menu .q-item', { hasText: host }).first()
  await option.waitFor({ timeout: 5000 })
  assert.match(await option.textContent(), new RegExp(connectMode), 'the card\'s option names its connect mode')
  await browser.screenshot('power_source_network_list')
  await option.click()
  await page.locator('.q-menu').waitFor({ state: 'hidden' })
  // The details follow the pick once the list has closed.
  for (const shown of [host, cardModel]) await page.locator('.e-device-info td', { hasText: shown }).first().waitFor({ timeout: 5000 })
  await page.getByLabel('User name').waitFor({ timeout: 5000 })
  await browser.screenshot('power_source_network_card')
  const chosen = page.waitForRequest((request) => /"action":"setPowerSource"/.test(request.postData() || ''))
  await page.click('.e-choose')
  assert.equal(JSON.parse((await chosen).postData()).params.uid, uid, 'OK sends the card\'s uid')
  await page.locator('.e-select-device').waitFor({ state: 'hidden' })
})
