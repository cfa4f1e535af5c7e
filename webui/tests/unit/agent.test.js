// Settings, actions and device objects through the request API.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useStore } from '../../src/stores/store.js'
import { sysSettings, sysAction, device, pwsUID, evaluate, loadLicence } from '../../src/data/index.js'
import { wsRoot } from '../../src/data/api.js'
import { notify } from '../../src/data/notify.js'
import { fakeAgent, settle } from './agent_double.js'

vi.mock('../../src/data/notify.js', () => ({ notify: vi.fn() }))

const UID = 'AAAAAAAAAA'
let store

beforeEach(() => {
  setActivePinia(createPinia())
  store = useStore()
  store.data.settings = {
    defaults: { protection: { powerSource: '', shutdownDuration: 60, shutdownTimer: -1, advancedActions: { enabled: false, x: 1 } } },
    config: { protection: { shutdownDuration: 90, advancedActions: { enabled: true, extra: 'kept' } } }
  }
  store.data.devices = { [UID]: { status: { 'UPS.PowerSummary.RemainingTimeLimit': 180, 'UPS.Text': 'a', 'UPS.Flag': true } } }
  store.data.deviceList = [UID]
})

afterEach(() => vi.unstubAllGlobals())

describe('sysSettings', () => {
  it('reads the user value over the default, and completes object values with the defaults', () => {
    expect(sysSettings.get('protection/shutdownDuration')).toBe(90)
    expect(sysSettings.get('protection/shutdownTimer')).toBe(-1)
    expect(sysSettings.get('protection/nothing', 'def')).toBe('def')
    expect(sysSettings.get('protection/advancedActions')).toEqual({ enabled: true, x: 1, extra: 'kept' })
  })

  it.each([
    ['1', true],
    ['0', true],
    ['false', false],
    [null, false]
  ])('answer %j: stored %s', async (answer, stored) => {
    const agent = fakeAgent(() => answer)
    const done = vi.fn()
    sysSettings.set('protection/shutdownTimer', 120, done)
    await settle()
    expect(agent.requests).toEqual([{ cmd: 'set', module: 'Settings', path: 'protection/shutdownTimer', value: 120 }])
    expect(sysSettings.get('protection/shutdownTimer')).toBe(stored ? 120 : -1)
    expect(done).toHaveBeenCalledWith(stored)
  })

  it('gives the power source as set, the empty default, or the first device when no tree has it', () => {
    expect(pwsUID()).toBe('')
    store.data.settings.config.protection.powerSource = 'CCCCCCCCCC'
    expect(pwsUID()).toBe('CCCCCCCCCC')
    store.data.settings = {}
    expect(pwsUID()).toBe(UID)
  })
})

describe('device.set', () => {
  it.each([
    ['a number for a number', 'UPS.PowerSummary.RemainingTimeLimit', '240', 240],
    ['a text for a text', 'UPS.Text', 5, '5'],
    ['a truth value for a truth value', 'UPS.Flag', 0, false]
  ])('converts to %s', async (_, path, value, sent) => {
    const agent = fakeAgent(() => 'true')
    device.set(UID, path, value)
    await settle()
    expect(agent.requests).toEqual([{ cmd: 'set', module: 'Device', uid: UID, path, value: sent }])
    expect(device.get(UID, path)).toBe(sent)
  })

  it('leaves the client value when the write is refused, and sends no number that is none', async () => {
    const agent = fakeAgent(() => 'false')
    const done = vi.fn()
    device.set(UID, 'UPS.PowerSummary.RemainingTimeLimit', 240, done)
    device.set(UID, 'UPS.PowerSummary.RemainingTimeLimit', 'abc', done)
    await settle()
    expect(agent.requests).toHaveLength(1)
    expect(device.get(UID, 'UPS.PowerSummary.RemainingTimeLimit')).toBe(180)
    expect(done.mock.calls).toEqual([[false], [false]])
  })
})

describe('sysAction.send', () => {
  it('masks the password on the console and hands the parsed result over', async () => {
    fakeAgent(() => '{"res": "OK"}')
    const log = vi.spyOn(console, 'log').mockImplementation(() => {})
    const callback = vi.fn()
    sysAction.send('setPowerSource', { uid: UID, userName: 'u', password: 'secret' }, callback)
    await settle()
    expect(log.mock.calls.flat().join(' ')).not.toContain('secret')
    expect(callback).toHaveBeenCalledWith({ res: 'OK' })
    log.mockRestore()
  })

  it.each([
    ['text that is no JSON', 'oops', true],
    ['no answer', null, true],
    ['the word for no result', 'undefined', false]
  ])('calls nothing back for %s', async (_, answer, logged) => {
    fakeAgent(() => answer)
    vi.spyOn(console, 'log').mockImplementation(() => {})
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const callback = vi.fn()
    const failed = vi.fn()
    sysAction.send('clearAlarms', {}, callback, failed)
    await settle()
    expect(callback).not.toHaveBeenCalled()
    expect(failed).toHaveBeenCalledTimes(logged ? 1 : 0)
    expect(error.mock.calls.length > 0).toBe(logged)
    vi.restoreAllMocks()
  })
})

describe('a refusal of the agent', () => {
  const REASON = "Forbidden: only root and members of the group 'tarvo' may change the agent"

  beforeEach(() => notify.mockReset())

  // Each write, with done(ok) called when its caller hears of the answer.
  it.each([
    ['a setting', (done) => sysSettings.set('protection/shutdownTimer', 120, done)],
    ['a device object', (done) => device.set(UID, 'UPS.Text', 'b', done)],
    ['an action', (done) => sysAction.send('clearAlarms', {}, () => done(true), () => done(false))],
    ['an evaluation', (done) => evaluate('1', 0, (text) => done(text !== undefined))]
  ])('of %s is told with its reason, then the caller hears of the failure', async (_, write) => {
    fakeAgent(() => ({ status: 403, text: REASON }))
    vi.spyOn(console, 'log').mockImplementation(() => {})
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const heard = []
    notify.mockImplementation((options) => heard.push(options))
    write((ok) => heard.push(ok))
    await vi.waitFor(() => expect(heard).toHaveLength(2))
    expect(heard).toEqual([expect.objectContaining({ type: 'negative', icon: 'block', message: REASON, timeout: 8000 }), false])
    expect(sysSettings.get('protection/shutdownTimer')).toBe(-1)
    expect(device.get(UID, 'UPS.Text')).toBe('a')
    vi.restoreAllMocks()
  })

  it.each([
    ['a refused write without a reason', { status: 403, text: ' ' }, (done) => sysSettings.set('protection/shutdownTimer', 120, done)],
    ['a write that failed otherwise', { status: 500, text: REASON }, (done) => sysSettings.set('protection/shutdownTimer', 120, done)],
    ['a refused read', { status: 403, text: REASON }, (done) => loadLicence(done)]
  ])('is not told for %s', async (_, answer, request) => {
    fakeAgent(() => answer)
    const done = vi.fn()
    request(done)
    await vi.waitFor(() => expect(done).toHaveBeenCalled())
    await settle()
    expect(notify).not.toHaveBeenCalled()
  })
})

describe('wsRoot', () => {
  it('sends to the agent on its default port from the development server only', () => {
    expect(wsRoot({ port: '5173' })).toBe('http://localhost:4679')
    expect(wsRoot({ port: '4679' })).toBe('')
    expect(wsRoot({ port: '' })).toBe('')
  })
})
