// The Status panel's view of the power source's status values (device object path to value).
import { S, countdownText } from '../data/index.js'
import { OUTLET, outletName } from './outlets.js'

// Each state has its own icon and text, so a glance tells them apart.
const STATES = [
  // shutdownImminent and batteryLow have no flag of their own: no device object is read for them.
  { flag: 'comLost', icon: 'sync_problem', color: 'grey-5', text: '/Status/NoConnection' },
  { flag: 'internalFailure', icon: 'report', color: 'red-9', text: '/Alarm/UPS.PowerSummary.PresentStatus.InternalFailure/1' },
  { flag: 'overload', icon: 'report', color: 'red-9', text: '/Alarm/UPS.PowerSummary.PresentStatus.Overload/1' },
  { flag: 'batteryFault', icon: 'report', color: 'red-9', text: '/Alarm/UPS.PowerSummary.PresentStatus.NeedReplacement/1' },
  { flag: 'outputOff', icon: 'power_off', color: 'red-9', text: '/Alarm/UPS.PowerSummary.PresentStatus.Good/0' },
  { flag: 'onBattery', icon: 'battery_alert', color: 'amber-9', text: '/Status/RunningStatusOnBattery' },
  { flag: 'acPresent', icon: 'thumb_up', color: 'green-9', text: '/Status/RunningStatusOnUtility' }
]

export function present (value) {
  return value !== undefined && value !== null
}

function hasText (value) {
  return present(value) && value !== ''
}

function flags (status) {
  const is = (path, wanted, absent) => (present(status[path]) ? status[path] : absent) == wanted // eslint-disable-line eqeqeq
  const discharging = is('UPS.PowerSummary.PresentStatus.Discharging', 1)
  return {
    comLost: is('System.CommunicationLost', 1, 0),
    acPresent: is('UPS.PowerSummary.PresentStatus.ACPresent', 1),
    onBattery: discharging,
    discharging,
    charging: is('UPS.PowerSummary.PresentStatus.Charging', 1),
    internalFailure: is('UPS.PowerSummary.PresentStatus.InternalFailure', 1),
    outputOff: is('UPS.PowerSummary.PresentStatus.Good', 0, 0),
    overload: is('UPS.PowerSummary.PresentStatus.Overload', 1),
    batteryFault: is('UPS.PowerSummary.PresentStatus.NeedReplacement', 1)
  }
}

function estimated (status, measured, config, load) {
  if (present(status[measured])) return status[measured]
  if (!present(status[config]) || !present(load)) return undefined
  return Math.round(status[config] * load * 0.01)
}

// In kWh; undefined when the UPS has no energy counter.
function energy (status) {
  const total = status['UPS.PowerConverter.Output.Statistic[5].Energy']
  const other = status['UPS.PowerConverter.Output.Statistic[4].Energy']
  if (!present(total) && !present(other)) return undefined
  return Math.round((present(total) ? total : other * 0.278) * 0.001)
}

export function batteryGauge (capacity, flag) {
  const level = Math.floor(Number(capacity) / 10) * 10
  let colour = flag.batteryFault ? 'gray' : 'green'
  if (flag.discharging && !flag.batteryFault) colour = level < 30 ? 'red' : level < 50 ? 'yellow' : 'green'
  const full = level >= 100
  return {
    level,
    outlineClass: 'e-fill-' + colour + (full ? '-9' : '-5'),
    fill: level >= 10 && !full ? { y: 40 - 0.4 * level, height: 0.4 * level, cls: 'e-fill-' + colour + '-9' } : null,
    bolt: !flag.discharging && !flag.batteryFault,
    warning: flag.batteryFault
  }
}

// The shutdown countdown of the protection state (shutdownDate in seconds), or '' when none runs.
export function shutdownCountdown (state, nowMs) {
  if (!state || !(Number(state.shutdownDate) > 0)) return ''
  const left = Math.max(0, Math.round(Number(state.shutdownDate) - nowMs / 1000))
  if (left === 0 || state.shutdownLaunched === true) return S('/Alarm/Local.RunTimeToShutdown/0')
  return S('/Alarm/Local.RunTimeToShutdown', left)
}

export function needleAngle (load) {
  return Math.min(145, Math.max(-145, Number(load) * 2.35 - 145))
}

function outletShown (status, n) {
  return n === 1 || hasText(status[OUTLET(n) + '.Name']) || hasText(status[OUTLET(n) + '.iDesignator']) ||
    present(status[OUTLET(n) + '.PresentStatus.Switchable'])
}

function outletGroup (status, n) {
  const base = n === 1 ? 'UPS.PowerSummary' : OUTLET(n)
  const label = outletName(status, n)
  const state = n === 1 ? status['UPS.PowerSummary.PresentStatus.Good'] : status[OUTLET(n) + '.PresentStatus.SwitchOnOff']
  const off = status[base + '.DelayBeforeShutdown']
  const on = status[base + '.DelayBeforeStartup']
  const offRuns = present(off) && off > -1
  const onRuns = present(on) && on > -1
  let command = ''
  if (offRuns) command = countdownText('/Status/OutletRunningCommand/Off', off)
  else if (onRuns) command = countdownText('/Status/OutletRunningCommand/On', on)
  return {
    n,
    label,
    on: Boolean(state),
    command,
    icon: state ? 'power' : 'power_off',
    color: offRuns || onRuns ? 'amber-9' : state ? 'green-9' : 'red-9'
  }
}

export function statusView (status) {
  const flag = flags(status)
  const state = STATES.find((s) => flag[s.flag])
  const load = status['UPS.PowerSummary.PercentLoad']
  const capacity = status['UPS.PowerSummary.RemainingCapacity']
  const out = 'UPS.PowerConverter.Output.'
  const input = 'UPS.PowerConverter.Input[1].'
  return {
    ...flag,
    name: status['System.Name'],
    picture: status['System.DeviceImage'] || 'ups',
    link: status['System.URL'],
    stateIcon: state ? state.icon : '',
    stateColor: state ? state.color : '',
    stateText: state ? S(state.text) : '',
    capacity,
    runtime: status['UPS.PowerSummary.RunTimeToEmpty'],
    load,
    activePower: estimated(status, out + 'ActivePower', 'UPS.Flow[4].ConfigActivePower', load),
    apparentPower: estimated(status, out + 'ApparentPower', 'UPS.Flow[4].ConfigApparentPower', load),
    output: { voltage: status[out + 'Voltage'], current: status[out + 'Current'], frequency: status[out + 'Frequency'] },
    input: { voltage: status[input + 'Voltage'], current: status[input + 'Current'], frequency: status[input + 'Frequency'] },
    energy: energy(status),
    outlets: [1, 2, 3].filter((n) => outletShown(status, n)).map((n) => outletGroup(status, n)),
    gauge: batteryGauge(capacity, flag),
    needle: needleAngle(load)
  }
}
