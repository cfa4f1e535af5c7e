// The Device tab's groups and fields, built from the device descriptor's objectList.
import { S, countdownText, format } from '../data/index.js'
import { OUTLET, outletName } from './outlets.js'

const DELAY_OPTIONS = [0, 10, 30, 60, 120, 180, 300]

// Switch commands: the object counting down, the status that shows the command, and its value then.
// The outlet group is 1 for the UPS output as a whole.
const SWITCH_COMMANDS = {
  'UPS.PowerSummary.DelayBeforeShutdown': { status: 'UPS.PowerSummary.PresentStatus.Good', state: 1, off: true, outlet: 1 },
  'UPS.PowerSummary.DelayBeforeStartup': { status: 'UPS.PowerSummary.PresentStatus.Good', state: 0, off: false, outlet: 1 }
}
for (const n of [2, 3]) {
  SWITCH_COMMANDS[OUTLET(n) + '.DelayBeforeShutdown'] = { status: OUTLET(n) + '.PresentStatus.SwitchOnOff', state: 1, off: true, outlet: n }
  SWITCH_COMMANDS[OUTLET(n) + '.DelayBeforeStartup'] = { status: OUTLET(n) + '.PresentStatus.SwitchOnOff', state: 0, off: false, outlet: n }
}

function fieldType (definition) {
  if (definition.type) return definition.type
  let type
  if (definition.list !== undefined) type = 'select'
  if (definition.min !== undefined && definition.max !== undefined) type = 'range'
  if (definition.switch) type = 'switch'
  return type
}

// The proposed switch-off delay leaves the computer the time it needs to shut down.
export function proposedDelay (command, shutdownDuration) {
  return command.off ? Math.ceil((Number(shutdownDuration) + 30) / 60) * 60 : 0
}

function outletControl (field, definition, command, env) {
  const current = env.get(field.path)
  const running = current > 0
  const chosen = definition.value !== undefined ? definition.value : proposedDelay(command, env.shutdownDuration)
  return {
    ...field,
    show: () => env.get(command.status) == command.state, // eslint-disable-line eqeqeq
    running,
    options: DELAY_OPTIONS,
    value: chosen,
    choose: (value) => { definition.value = value },
    action: running ? 'Cancel' : command.off ? 'SwitchOff' : 'SwitchOn',
    icon: running ? 'stop' : 'power_settings_new',
    color: running ? 'amber-9' : command.off ? 'green-7' : 'grey-5',
    runningInfo: countdownText(command.off ? '/Status/OutletRunningCommand/Off' : '/Status/OutletRunningCommand/On', current),
    confirm: command.off && !running ? switchOffQuestion(field, command, chosen, env.status) : null,
    submit: () => env.write(field.path, running ? -1 : chosen)
  }
}

// A switch-off cuts the power of what is plugged in: the page asks first, naming it.
function switchOffQuestion (field, command, delay, status) {
  const name = command.outlet === 1 ? S('/Settings/Device/Control/UPSOutput') : outletName(status || {}, command.outlet)
  return {
    message: S('/Settings/Device/Control/ConfirmSwitchOff', { name }),
    detail: S(field.label) + ': ' + format.time(delay)
  }
}

// env: get(path) reads the status, status is the whole status, data(path) gives a field's
// reference, write(path, value) writes a device object, shutdownDuration is the agent setting.
export function deviceGroups (descriptor, env) {
  const groups = []
  const objectList = (descriptor && descriptor.objectList) || {}
  for (const path of Object.keys(objectList)) {
    const definition = objectList[path]
    if (!definition || !definition.group || !(definition.access <= 1)) continue
    let group = groups.find((g) => g.name === definition.group)
    if (!group) {
      group = { name: definition.group, title: S('/Settings/Device/' + definition.group + '/Title'), fields: [] }
      groups.push(group)
    }
    let field = { ...definition, path, label: '/Settings/Device/' + path, data: env.data(path), type: fieldType(definition) }
    if (field.type === 'select') field.options = definition.list
    if (field.type === 'outletControl' && SWITCH_COMMANDS[path]) field = outletControl(field, definition, SWITCH_COMMANDS[path], env)
    group.fields.push(field)
  }
  return groups
}
