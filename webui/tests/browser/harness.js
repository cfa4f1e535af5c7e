// Runs the real agent with the simulated UPS in a run folder of its own, and headless Chromium against it.
import { execFileSync, spawn } from 'node:child_process'
import { createHash } from 'node:crypto'
import { request as httpRequest } from 'node:http'
import { appendFileSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

const TOP = resolve(dirname(fileURLToPath(import.meta.url)), '../../..')
export const EXE = resolve(process.env.TARVO_EXE || join(TOP, 'build/tarvo'))
const BARE_EXE = resolve(process.env.TARVO_BARE_EXE || join(dirname(EXE), 'bare/tarvo'))
export const SHOTS = resolve(process.env.TARVO_SCREENSHOTS || join(dirname(EXE), 'webui-screenshots'))

const CHROMIUM_FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync']

function freePort () {
  return new Promise((done, failed) => {
    const server = createServer().once('error', failed).listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => done(port))
    })
  })
}

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms))

// One POST with the header names written as browsers write them; the answer text, or null on a failure.
function post (url, body) {
  return new Promise((done) => {
    const sent = httpRequest(url, { method: 'POST', headers: { 'Content-Type': 'text/plain;charset=UTF-8', 'Content-Length': Buffer.byteLength(body) } },
      (response) => {
        let text = ''
        response.setEncoding('utf8')
        response.on('data', (chunk) => { text += chunk })
        response.on('end', () => done(response.statusCode === 200 ? text : null))
      })
    sent.on('error', () => done(null))
    sent.end(body)
  })
}

// Waits until check() gives something true-like, at most timeout ms.
export async function until (check, timeout = 20000, what = 'condition') {
  const end = Date.now() + timeout
  for (;;) {
    const value = await check()
    if (value) return value
    if (Date.now() > end) throw new Error('timed out waiting for ' + what)
    await sleep(200)
  }
}

// A developer build: the package with the digest of the key, which lies root's alone in ../tools/dev_mode.
function installDeveloperBuild (root, dir, key) {
  if (!existsSync(BARE_EXE)) throw new Error('no bare executable at ' + BARE_EXE + ' (set TARVO_BARE_EXE)')
  const digest = createHash('sha256').update(key).digest('hex')
  execFileSync('sh', [join(TOP, 'tools/packager/package.sh'), BARE_EXE, join(TOP, 'package'), join(dir, 'tarvo'), digest], { stdio: 'ignore' })
  mkdirSync(join(root, 'tools'), { mode: 0o755 })
  writeFileSync(join(root, 'tools/dev_mode'), key, { mode: 0o644 })
}

export async function startAgent ({ developerKey } = {}) {
  if (!existsSync(EXE)) throw new Error('no agent executable at ' + EXE + ' (set TARVO_EXE)')
  const root = mkdtempSync(join(tmpdir(), 'tarvo-webui-'))
  const dir = developerKey ? join(root, 'app') : root
  const port = await freePort()
  if (developerKey) {
    mkdirSync(dir)
    installDeveloperBuild(root, dir, developerKey)
  } else {
    copyFileSync(EXE, join(dir, 'tarvo'))
  }
  mkdirSync(join(dir, 'bin'))
  mkdirSync(join(dir, 'data'))
  copyFileSync(join(TOP, 'package/bin/sim_ups.txt'), join(dir, 'bin/sim_ups.txt'))
  writeFileSync(join(dir, 'bin/power_stub.sh'), '#!/bin/sh\necho "$*" >> "$(dirname "$0")/../power_requests.log"\n', { mode: 0o755 })
  writeFileSync(join(dir, 'sim_control'), '')
  // The network scan is on for the power-source dialog; its mDNS query stays on the loopback address.
  writeFileSync(join(dir, 'data/config.json'), JSON.stringify({
    httpServers: { http: { port } },
    acquisition: { scan: { net: true, mdns: { enabled: false, ip: '127.0.0.1', port: await freePort() } } }
  }, null, 2))
  const env = {
    ...process.env,
    TARVO_USB_BACKEND: 'sim',
    TARVO_USB_SIM_CONTROL: join(dir, 'sim_control'),
    TARVO_USB_SIM_LOG: join(dir, 'sim_transfers.log'),
    TARVO_POWER_COMMAND: join(dir, 'bin/power_stub.sh'),
    TARVO_UDEV_RULES_DIR: join(dir, 'udev'),
    TARVO_REGISTRY_ROOT: join(dir, 'registry')
  }
  const log = join(dir, 'agent.log')
  const child = spawn('./tarvo', ['-start'], { cwd: dir, env, stdio: ['ignore', 'pipe', 'pipe'] })
  child.stdout.on('data', (chunk) => appendFileSync(log, chunk))
  child.stderr.on('data', (chunk) => appendFileSync(log, chunk))
  const url = 'http://127.0.0.1:' + port + '/'

  const agent = {
    dir,
    url,
    request (command) {
      return post(url + 'api/request', JSON.stringify(command))
    },
    async get (dataSet, level = 3) {
      const text = await agent.request({ cmd: 'get', dataSet: [dataSet], level })
      try { return JSON.parse(text)[dataSet] } catch { return undefined }
    },
    control (line) { appendFileSync(join(dir, 'sim_control'), line + '\n') },
    setting (path, value) {
      return agent.request({ cmd: 'set', module: 'Settings', path, value })
    },
    config () { return JSON.parse(readFileSync(join(dir, 'data/config.json'), 'utf8')) },
    transferLog () { return existsSync(join(dir, 'sim_transfers.log')) ? readFileSync(join(dir, 'sim_transfers.log'), 'utf8') : '' },
    async stop () {
      child.kill('SIGTERM')
      await Promise.race([new Promise((done) => child.once('exit', done)), sleep(5000)])
      if (child.exitCode === null) child.kill('SIGKILL')
      if (!process.env.TARVO_KEEP_RUN) rmSync(root, { recursive: true, force: true })
    }
  }
  try {
    // Ready once the simulated UPS is measured and its descriptor built: building it makes pages reload.
    await until(async () => {
      const devices = await agent.get('devices', 4)
      const record = devices && Object.values(devices)[0]
      return record && record.descriptor && record.status && record.status['UPS.PowerSummary.RemainingCapacity'] !== undefined
    }, 30000, 'the agent to measure the simulated UPS (log: ' + log + ')')
    await sleep(1500)
  } catch (e) {
    process.env.TARVO_KEEP_RUN = '1'
    await agent.stop()
    throw e
  }
  return agent
}

// A browser of its own (profile and local storage), at 1280x800 unless a viewport is given.
// args: Chromium switches beyond the usual ones.
export async function openPage (url, { viewport = { width: 1280, height: 800 }, args = [] } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'tarvo-chromium-'))
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium', args: CHROMIUM_FLAGS.concat(args), viewport
  })
  const page = browser.pages()[0] || await browser.newPage()
  const errors = []
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()) })
  page.on('pageerror', (error) => errors.push(error.message))
  // A "reload" in the first poll's answer (a descriptor built just now) reloads the page a
  // second later. A poll still waiting after 3 s had none to deliver.
  const firstPoll = page.waitForRequest((request) => /"cmd":"events"/.test(request.postData() || ''), { timeout: 20000 })
  await page.goto(url)
  const request = await firstPoll
  const answer = await Promise.race([request.response().then((response) => response && response.text()), sleep(3000)])
  if (/"cmd":\s*"reload"/.test(answer || '')) await page.waitForEvent('load', { timeout: 10000 })
  return {
    page,
    errors,
    // A second tab of the same browser.
    async newTab () {
      const tab = await browser.newPage()
      await tab.goto(url)
      return tab
    },
    async screenshot (name) {
      mkdirSync(SHOTS, { recursive: true })
      await page.screenshot({ path: join(SHOTS, name + '.png') })
    },
    async close () {
      await browser.close()
      rmSync(profile, { recursive: true, force: true })
    }
  }
}

// The checks of a page script run outside the test runner: prints "<name>: all checks
// passed" once they pass with no error in the page, or the failed check, a screenshot
// (<shot>_failed) and exit code 1; the browser is closed either way.
export async function runChecks (browser, name, shot, checks) {
  try {
    await checks(browser.page)
    if (browser.errors.length) throw new Error('errors in the page: ' + browser.errors.join(' | '))
    console.log(name + ': all checks passed')
  } catch (e) {
    await browser.screenshot(shot + '_failed').catch(() => {})
    console.log('FAIL ' + name + ': ' + e.message)
    process.exitCode = 1
  } finally {
    await browser.close()
  }
}
