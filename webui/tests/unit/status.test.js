// The Status panel's view of a status record.
import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useStore } from '../../src/stores/store.js'
import { statusView, shutdownCountdown } from '../../src/views/status.js'
import { ENGLISH } from './agent_double.js'

beforeEach(() => {
  setActivePinia(createPinia())
  useStore().data.labels = { ...ENGLISH }
})

const PS = 'UPS.PowerSummary.'
const ST = PS + 'PresentStatus.'
const ONLINE = { [ST + 'ACPresent']: 1, [ST + 'Good']: 1, [PS + 'RemainingCapacity']: 100, [PS + 'PercentLoad']: 20 }

describe('status icon and text', () => {
  it.each([
    ['on utility', ONLINE, 'thumb_up', 'green-9', 'On utility power'],
    ['on battery', { ...ONLINE, [ST + 'ACPresent']: 0, [ST + 'Discharging']: 1 }, 'battery_alert', 'amber-9', 'On battery'],
    ['without the Good object, also on battery', { [ST + 'Discharging']: 1 }, 'power_off', 'red-9', 'The UPS output is off'],
    ['battery fault before output off', { [ST + 'NeedReplacement']: 1 }, 'report', 'red-9', 'Battery fault'],
    ['communication lost over everything', { ...ONLINE, 'System.CommunicationLost': 1, [ST + 'Overload']: 1 }, 'sync_problem', 'grey-5', 'No communication'],
    ['overload', { ...ONLINE, [ST + 'Overload']: 1 }, 'report', 'red-9', 'UPS overload']
  ])('%s', (_, status, icon, color, text) => {
    const view = statusView(status)
    expect([view.stateIcon, view.stateColor, view.stateText]).toEqual([icon, color, text])
  })
})

describe('shutdown countdown', () => {
  it.each([
    ['none without a date', { shutdownDate: -1 }, 1000000, ''],
    ['the time left while it runs', { shutdownDate: 1150 }, 1000000, 'Shutdown in 2 minutes 30 seconds'],
    ['now once the date is reached', { shutdownDate: 1000 }, 1000500, 'Shutdown now'],
    ['now once launched', { shutdownDate: 1150, shutdownLaunched: true }, 1000000, 'Shutdown now']
  ])('%s', (_, state, now, text) => {
    expect(shutdownCountdown(state, now)).toBe(text)
  })
})

describe('battery gauge', () => {
  it.each([
    ['45 % discharging: level 40 dark yellow on pale yellow, no bolt',
      { [PS + 'RemainingCapacity']: 45, [ST + 'Discharging']: 1 },
      { level: 40, outlineClass: 'e-fill-yellow-5', fill: { y: 24, height: 16, cls: 'e-fill-yellow-9' }, bolt: false, warning: false }],
    ['100 % floating: the whole battery dark green with the bolt',
      { [PS + 'RemainingCapacity']: 100 },
      { level: 100, outlineClass: 'e-fill-green-9', fill: null, bolt: true, warning: false }],
    ['25 % discharging: red',
      { [PS + 'RemainingCapacity']: 25, [ST + 'Discharging']: 1 },
      { level: 20, outlineClass: 'e-fill-red-5', fill: { y: 32, height: 8, cls: 'e-fill-red-9' }, bolt: false, warning: false }],
    ['battery fault: gray with the warning mark, no bolt',
      { [PS + 'RemainingCapacity']: 80, [ST + 'NeedReplacement']: 1 },
      { level: 80, outlineClass: 'e-fill-gray-5', fill: { y: 8, height: 32, cls: 'e-fill-gray-9' }, bolt: false, warning: true }],
    ['below 10 %: no fill',
      { [PS + 'RemainingCapacity']: 5 },
      { level: 0, outlineClass: 'e-fill-green-5', fill: null, bolt: true, warning: false }]
  ])('%s', (_, status, gauge) => {
    expect(statusView(status).gauge).toEqual(gauge)
  })
})

describe('load and power', () => {
  it.each([[0, -145], [50, -27.5], [100, 90], [130, 145]])('load %d % turns the needle to %d degrees', (load, angle) => {
    expect(statusView({ [PS + 'PercentLoad']: load }).needle).toBeCloseTo(angle)
  })

  it('estimates the output power from the configured power and the load', () => {
    const view = statusView({ [PS + 'PercentLoad']: 50, 'UPS.Flow[4].ConfigActivePower': 1000, 'UPS.Flow[4].ConfigApparentPower': 1500 })
    expect([view.activePower, view.apparentPower]).toEqual([500, 750])
  })

  it.each([
    [{}, undefined],
    [{ 'UPS.PowerConverter.Output.Statistic[4].Energy': 10000 }, 3],
    [{ 'UPS.PowerConverter.Output.Statistic[5].Energy': 2600, 'UPS.PowerConverter.Output.Statistic[4].Energy': 99999 }, 3]
  ])('energy of %j is %s kWh', (status, kWh) => {
    expect(statusView(status).energy).toBe(kWh)
  })
})

describe('outlet groups', () => {
  it('shows group 1 always and the others only when the device names or switches them', () => {
    const groups = statusView({ 'UPS.OutletSystem.Outlet[3].PresentStatus.Switchable': 0 }).outlets
    expect(groups.map((g) => [g.n, g.label])).toEqual([[1, 'Main outlet'], [3, 'Outlet group #2']])
  })

  it('shows a running switch-off countdown in seconds with an amber badge, and none at -1', () => {
    const outlet = (delay) => statusView({
      'UPS.OutletSystem.Outlet[2].Name': 'Printer',
      'UPS.OutletSystem.Outlet[2].PresentStatus.SwitchOnOff': 1,
      'UPS.OutletSystem.Outlet[2].DelayBeforeShutdown': delay
    }).outlets[1]
    expect(outlet(120)).toMatchObject({ label: 'Printer', command: 'Turning Off in 120 s...', icon: 'power', color: 'amber-9' })
    expect(outlet(-1)).toMatchObject({ command: '', icon: 'power', color: 'green-9' })
  })
})
