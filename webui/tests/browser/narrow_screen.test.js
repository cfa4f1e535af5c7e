// Every panel at 390x844 in English, German and Japanese: nothing wider than the screen, no
// text over other text. Screenshots of each panel at both sizes go to the screenshot folder.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { startAgent, openPage, until, sleep } from './harness.js'
import { layoutProblems } from './layout.js'

const LANGUAGES = ['en', 'de', 'ja']
const TABLES = Object.fromEntries(LANGUAGES.map((code) =>
  [code, JSON.parse(readFileSync(new URL('../../../package/scripts/config/i18n/' + code + '.json', import.meta.url), 'utf8'))]))
const NARROW = { width: 390, height: 844 }
const WIDE = { width: 1280, height: 800 }
let agent, browser, page

async function settled () {
  await page.waitForLoadState('networkidle').catch(() => {})
  await sleep(700) // expansions and tab panels animate
}

// Each view opens one panel (or one part of it) and waits for its content.
const VIEWS = [
  { name: 'status', open: async () => { await page.click('#menuPanelStatus'); await page.waitForSelector('#statusPanel .e-capacity') } },
  { name: 'alarms', open: async () => { await page.click('#menuPanelAlarms'); await page.waitForSelector('#logsPanel .e-card') } },
  {
    name: 'settings_system',
    open: async (labels) => {
      await page.click('#menuPanelSettings')
      await page.getByRole('tab', { name: labels['/Settings/System'], exact: true }).click()
      await page.waitForSelector('#settingsPanel [data-field="i18n/localization"]')
    }
  },
  {
    name: 'settings_device',
    open: async (labels) => {
      await page.click('#menuPanelSettings')
      await page.getByRole('tab', { name: labels['/Settings/Device'], exact: true }).click()
      await page.waitForSelector('#settingsPanel .e-device-tab')
    },
    // Each group of device settings open in turn.
    parts: async () => page.locator('#settingsPanel .e-device-tab > .q-expansion-item').count(),
    openPart: async (i) => {
      const group = page.locator('#settingsPanel .e-device-tab > .q-expansion-item').nth(i)
      if (!(await group.getAttribute('class')).includes('q-expansion-item--expanded')) await group.locator('.q-item').first().click()
    }
  },
  {
    name: 'info',
    open: async (labels) => {
      await page.click('#menuPanelInfo')
      await page.waitForSelector('#infoPanel .e-version')
      const licences = page.locator('#infoPanel .q-expansion-item', { hasText: labels['/About/Licenses'] }).first()
      if (!(await licences.getAttribute('class')).includes('q-expansion-item--expanded')) await licences.locator('.q-item').first().click()
      const first = licences.locator('.q-expansion-item').first()
      await first.waitFor()
      if (!(await first.getAttribute('class')).includes('q-expansion-item--expanded')) await first.locator('.q-item').first().click()
      await page.waitForSelector('#infoPanel .e-licence')
    }
  }
]

before(async () => {
  agent = await startAgent()
  browser = await openPage(agent.url, { viewport: NARROW })
  page = browser.page
  await page.waitForSelector('.e-menu', { timeout: 20000 })
})

after(async () => {
  await agent?.setting('i18n/localization', 'en')
  await browser?.close()
  await agent?.stop()
})

describe('narrow screens', () => {
  for (const code of LANGUAGES) {
    it('fits every panel into 390 px in ' + code, async () => {
      const labels = TABLES[code]
      await agent.setting('i18n/localization', code)
      await until(async () => (await page.locator('#menuPanelSettings .e-menu-label').textContent()).trim() === labels['/Menu/Settings'],
        15000, 'the ' + code + ' labels')
      const problems = []
      for (const view of VIEWS) {
        await view.open(labels)
        const parts = view.parts ? await view.parts() : 1
        for (let i = 0; i < parts; i++) {
          if (view.openPart) await view.openPart(i)
          await settled()
          for (const problem of await page.evaluate(layoutProblems, '.e-app')) problems.push(view.name + ' ' + i + ': ' + problem)
          if (i === 0) await browser.screenshot(view.name + '_' + code + '_390x844')
        }
        if (code === 'en') {
          await page.setViewportSize(WIDE)
          await settled()
          await browser.screenshot(view.name + '_en_1280x800')
          await page.setViewportSize(NARROW)
        }
      }
      assert.deepEqual(problems, [])
      assert.deepEqual(browser.errors, [])
    })
  }
})
