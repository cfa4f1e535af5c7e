// The web UI over TLS in headless Chromium, by the computer's own name, with
// the agent's certificate trusted by its key: the live status shows and a
// setting is changed.
//   node tls_browser.mjs <https url> <host name> <base64 SHA-256 of the certificate's public key>
// Prints "browser: all checks passed", or the failed check and exits 1.
import assert from 'node:assert/strict'
import { openPage, runChecks } from '../../webui/tests/browser/harness.js'

const [url, hostName, spki] = process.argv.slice(2)
const browser = await openPage(url, {
  args: ['--ignore-certificate-errors-spki-list=' + spki, '--host-resolver-rules=MAP ' + hostName + ' 127.0.0.1']
})
await runChecks(browser, 'browser', 'tls', async (page) => {
  await page.waitForSelector('#statusPanel .e-capacity', { timeout: 20000 })
  await page.locator('.e-capacity', { hasText: /\d+ %/ }).waitFor({ timeout: 20000 })
  assert.equal((await page.locator('.e-running').textContent()).trim(), 'On utility power', 'the live status')
  await browser.screenshot('tls_status')
  await page.click('#menuPanelSettings')
  await page.click('[data-field="protection/shutdownDuration"] .q-select')
  const written = page.waitForResponse((response) => /"cmd":"set"/.test(response.request().postData() || ''))
  await page.getByRole('option', { name: '2 minutes', exact: true }).click()
  const answer = await written
  assert.equal(answer.status(), 200, 'the set is answered')
  assert.equal((await answer.text()).trim(), '1', 'the setting is accepted')
})
