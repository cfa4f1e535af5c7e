// The load sequence, the events long poll and the alarm handler against a stand-in agent.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { fakeAgent, settle, ENGLISH } from './agent_double.js'

vi.mock('../../src/data/notify.js', () => ({ notify: vi.fn(() => vi.fn()) }))

const UID_A = 'AAAAAAAAAA'
const UID_B = '0B0B0B0B0B'
const LOAD_ANSWER = {
  i18n: ENGLISH,
  devices: {
    [UID_A]: { uid: UID_A, status: { 'UPS.PowerSummary.RemainingCapacity': 100 }, descriptor: { objectList: { p: { group: 'Battery', list: [0, 1] } } } },
    [UID_B]: { uid: UID_B, status: {} }
  },
  alarms: {
    '@1000': '1000|2|' + UID_A + '|UPS.PowerSummary.PresentStatus.ACPresent/0',
    '@2000': '2000|1|' + UID_A + '|UPS.PowerSummary.PresentStatus.ACPresent/1'
  },
  settings: { defaults: { product: { fullName: 'Tavex UPS Halyard' }, protection: { powerSource: '' } }, config: {} }
}

let modules, notify, store, agent, events

// Events the stand-in agent answers next; each poll takes one entry (a text, or null for a failure).
function answerEvents (...answers) {
  events.push(...answers)
}

async function freshPage () {
  vi.resetModules()
  setActivePinia(createPinia())
  notify = (await import('../../src/data/notify.js')).notify
  notify.mockClear()
  modules = await import('../../src/data/session.js')
  store = (await import('../../src/stores/store.js')).useStore()
}

beforeEach(async () => {
  vi.useFakeTimers({ now: 0 })
  window.localStorage.clear()
  events = []
  // A poll with nothing to deliver waits until the test gives an answer.
  agent = fakeAgent((request) => {
    if (request.cmd === 'get') return JSON.stringify(LOAD_ANSWER)
    if (request.cmd === 'events') return events.length ? events.shift() : new Promise(() => {})
    return 'undefined'
  })
  await freshPage()
})

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

async function startAndLoad () {
  modules.startSession()
  await vi.advanceTimersByTimeAsync(10)
  await settle()
}

describe('load sequence', () => {
  it('fills the client store from one get request and renders from then on', async () => {
    await startAndLoad()
    expect(agent.of('get')).toEqual([{ cmd: 'get', dataSet: ['i18n', 'devices', 'alarms', 'settings', 'protection'], level: 9 }])
    expect(store.loaded).toBe(true)
    expect(store.data.connection).toBe(true)
    expect(store.data.labels['/Misc/OK']).toBe('OK')
    expect(store.data.deviceList).toEqual(Object.keys(LOAD_ANSWER.devices))
    expect(Array.isArray(store.data.devices[UID_A].descriptor.objectList.p.list)).toBe(true)
    expect(store.get('alarms/count')).toBe(2)
    expect(document.title).toBe('Tavex UPS Halyard')
  })

  it('shows every stored alarm once on a first start, and none again on the next load', async () => {
    await startAndLoad()
    const alarmCalls = () => notify.mock.calls.filter(([o]) => o.timeout === 15000)
    expect(alarmCalls().map(([o]) => [o.message, o.icon, o.color])).toEqual([
      ['The system is powered by the UPS battery', 'warning_amber', 'amber-7'],
      ['The system is powered by the utility', 'info', 'green-7']
    ])
    notify.mockClear()
    await freshPage()
    await startAndLoad()
    expect(alarmCalls()).toEqual([])
    expect(store.get('alarms/count')).toBe(2)
  })

  it('keeps the loading notification and renders nothing when the answer is unusable', async () => {
    agent = fakeAgent(() => 'not json')
    await startAndLoad()
    expect(store.loaded).toBe(false)
    const dismiss = notify.mock.results[0].value
    expect(notify.mock.calls[0][0]).toMatchObject({ message: 'Loading...', position: 'center', spinner: true })
    expect(dismiss).not.toHaveBeenCalled()
  })
})

describe('events long poll', () => {
  it('starts once per page load, however often the main page is created', async () => {
    modules.startSession()
    modules.startSession()
    await vi.advanceTimersByTimeAsync(5000)
    expect(agent.of('events')).toHaveLength(1)
    // From the moment the load was asked for (10 ms after the start), never from 0.
    expect(agent.of('events')[0]).toEqual({ cmd: 'events', lastDate: 9, timeout: 30 })
  })

  it('keeps "null" answers as a live connection and marks a failed poll, polling again 500 ms later', async () => {
    await startAndLoad()
    answerEvents('null', null, 'null')
    await vi.advanceTimersByTimeAsync(1000)
    expect(store.data.connection).toBe(true)
    const log = vi.spyOn(console, 'log').mockImplementation(() => {})
    await vi.advanceTimersByTimeAsync(500)
    expect(store.data.connection).toBe(false)
    expect(log).toHaveBeenCalledWith('Connection Lost')
    await vi.advanceTimersByTimeAsync(500)
    expect(store.data.connection).toBe(true)
    expect(agent.of('events').slice(0, 3).map((r) => r.lastDate)).toEqual([9, 9, 9])
    expect(JSON.parse(window.localStorage.getItem('appSettings')).lastAlarmDate).toBe(0)
    log.mockRestore()
  })

  it('merges event data at its source in date order, removing keys the data sets to null, and polls from the newest date', async () => {
    await startAndLoad()
    const src = 'devices/' + UID_A + '/status'
    // A repeated payload keeps its old id with a new date: the ids are not in date order.
    answerEvents(JSON.stringify({
      E1: { date: 5000, src, data: { 'UPS.PowerSummary.PresentStatus.ACPresent': 0, 'UPS.PowerSummary.PresentStatus.Discharging': 1 } },
      E2: { date: 4000, src: 'devices/' + UID_A, data: { descriptor: { objectList: '[object]' } } },
      E3: { date: 4500, src, data: { 'UPS.PowerSummary.PresentStatus.ACPresent': 1, 'UPS.PowerSummary.RemainingCapacity': null } },
      E4: { date: 8, src, data: { 'UPS.PowerSummary.PresentStatus.Charging': 1 } }
    }))
    await vi.advanceTimersByTimeAsync(1000)
    // E4 is older than the load: the loaded state has it already, and no older value goes over it.
    expect(store.data.devices[UID_A].status).toEqual({
      'UPS.PowerSummary.PresentStatus.ACPresent': 0, 'UPS.PowerSummary.PresentStatus.Discharging': 1
    })
    expect(store.data.devices[UID_A].descriptor.objectList.p.group).toBe('Battery')
    await vi.advanceTimersByTimeAsync(500)
    expect(agent.of('events')[1].lastDate).toBe(5000)
    expect(JSON.parse(window.localStorage.getItem('appSettings')).lastAlarmDate).toBe(5000)
  })

  it('notifies alarm events, numeric texts formatted as durations, and counts each alarm key once', async () => {
    await startAndLoad()
    notify.mockClear()
    answerEvents(JSON.stringify({
      A1: {
        date: 9000,
        src: 'alarms',
        data: {
          '@8000': '8000|2|System|Local.RunTimeToShutdown/120',
          '@8001': '8001|3|' + UID_A + '|UPS.PowerSummary.PresentStatus.Overload/1',
          '@1500': '1500|1|' + UID_A + '|UPS.Unknown.Path/7'
        }
      }
    }))
    await vi.advanceTimersByTimeAsync(1000)
    expect(notify.mock.calls.map(([o]) => [o.message, o.color])).toEqual([
      ['Shutdown in 2 minutes', 'amber-7'],
      ['UPS overload', 'red-7']
    ])
    expect(store.get('alarms/count')).toBe(5)
    expect(store.get('alarms/@1500')).toBe('1500|1|' + UID_A + '|UPS.Unknown.Path/7')
    expect(JSON.parse(window.localStorage.getItem('appSettings')).lastAckDate).toBe(8001)
    // The same records again, with a stored one: no notification, the counter stays.
    notify.mockClear()
    answerEvents(JSON.stringify({ A1: { date: 9500, src: 'alarms', data: { '@8000': '8000|2|System|Local.RunTimeToShutdown/120', '@1000': LOAD_ANSWER.alarms['@1000'] } } }))
    await vi.advanceTimersByTimeAsync(500)
    expect(notify).not.toHaveBeenCalled()
    expect(store.get('alarms/count')).toBe(5)
  })

  it('runs the load sequence once for a burst of reset commands', async () => {
    await startAndLoad()
    const reset = (date) => JSON.stringify({ R: { date, src: 'system', data: { cmd: 'reset', delay: 1000 } } })
    answerEvents(reset(100))
    await vi.advanceTimersByTimeAsync(1000)
    answerEvents(reset(200))
    await vi.advanceTimersByTimeAsync(500)
    await vi.advanceTimersByTimeAsync(3000)
    expect(agent.of('get')).toHaveLength(2)
    expect(store.data.system).toEqual({ cmd: 'reset', delay: 1000 })
  })

  it('survives an answer that is no JSON and polls on', async () => {
    await startAndLoad()
    answerEvents('{broken', 'null')
    await vi.advanceTimersByTimeAsync(2000)
    expect(agent.of('events')).toHaveLength(3)
  })
})
