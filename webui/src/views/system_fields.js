// The System tab's fields: agent settings, shown by the first device's protection mode.

const SECONDS = { unit: 's', min: 0, step: 10, edit: true }

const FIELDS = {
  shutdownDelay: {
    ...SECONDS, label: '/Settings/System/ShutdownDelay', setting: 'protection/shutdownDelay', max: 36000,
    options: [0, 30, 60, 120, 180, 300, 600, 900, 1200, 1800], mode: 'remote'
  },
  shutdownTimer: {
    ...SECONDS, label: '/Settings/System/ShutdownTimer', setting: 'protection/shutdownTimer', max: 36000,
    options: [-1, 0, 30, 60, 120, 180, 300, 600, 900, 1200, 1800], mode: 'local'
  },
  runTimeToEmptyLimit: {
    ...SECONDS, label: '/Settings/System/RunTimeToEmptyLimit', setting: 'protection/runTimeToEmptyLimit', max: 3600,
    options: [0, 10, 20, 30, 60, 120, 180, 300, 600], mode: 'local'
  },
  remainingCapacityLimit: {
    label: '/Settings/System/RemainingCapacityLimit', setting: 'protection/remainingCapacityLimit', unit: '%',
    min: 0, max: 100, step: 5, edit: true, options: [0, 10, 20, 30, 40, 50, 60, 70, 80, 90], mode: 'local'
  },
  shutdownType: { label: '/Settings/System/ShutdownType', setting: 'protection/shutdownType', optionsSetting: 'protection/shutdownOptions' },
  shutdownDuration: {
    ...SECONDS, label: '/Settings/System/ShutdownDuration', setting: 'protection/shutdownDuration', max: 1800,
    options: [10, 20, 30, 60, 120, 180, 300, 600]
  },
  shutoffControl: { type: 'switch', label: '/Settings/System/ShutoffControl', setting: 'protection/shutoffControl', capability: 'outletControl' },
  language: { label: '/Settings/System/Language', setting: 'i18n/localization', optionsSetting: 'i18n/languageList', optionsDefault: 'en' }
}

export const SYSTEM_GROUPS = [
  { name: 'shutdownCriteria', title: '/Settings/System/ShutdownCriteria/Title', fields: ['shutdownDelay', 'shutdownTimer', 'runTimeToEmptyLimit', 'remainingCapacityLimit'] },
  { name: 'shutdownType', title: '/Settings/System/ShutdownAction/Title', fields: ['shutdownType', 'shutdownDuration', 'shutoffControl'] }
]

// One field without its data; getCap(name) reads the first device's capability, getSetting(path) an agent setting.
export function systemField (name, getCap, getSetting) {
  const { mode, capability, optionsSetting, optionsDefault, ...field } = FIELDS[name]
  if (!field.type) field.type = 'select'
  if (optionsSetting) field.options = String(getSetting(optionsSetting) || optionsDefault || '').split(',').filter((o) => o !== '')
  if (mode) field.show = getCap('protectionMode') === mode
  if (capability) field.show = getCap(capability) === true
  return { name, ...field }
}
