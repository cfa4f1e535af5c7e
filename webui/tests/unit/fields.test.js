// Settings rows: value texts, choices, limits, the custom value and the Device tab's fields.
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useStore } from '../../src/stores/store.js'
import { valueText, optionList, acceptedNumber, customValue, isShown } from '../../src/views/fields.js'
import { systemField } from '../../src/views/system_fields.js'
import { deviceGroups, proposedDelay } from '../../src/views/device_fields.js'
import { ENGLISH } from './agent_double.js'

beforeEach(() => {
  setActivePinia(createPinia())
  useStore().data.labels = { ...ENGLISH }
})

const DEEP = '/Settings/Device/UPS.BatterySystem.Battery.DeepDischargeProtection'

describe('value texts and choices', () => {
  it('marks the default, also when only loosely equal, and names values by their labels', () => {
    const field = { label: DEEP, options: [0, 1], def: 1 }
    expect(optionList(field)).toEqual([{ value: 0, label: 'Disabled' }, { value: 1, label: '☆ Enabled' }])
    expect(valueText(field, '1')).toBe('☆ Enabled')
    expect(valueText({ label: '/X', unit: 's' }, -1)).toBe('Ignore')
    expect(valueText({ label: '/X', unit: 'V' }, 230)).toBe('230 V')
    expect(valueText({ label: '/X' }, 'raw')).toBe('raw')
  })

  it.each([
    ['a list', [0, 1], [0, 1], [undefined, undefined]],
    ['a comma-separated text', 'shutdown,hibernate', ['shutdown', 'hibernate'], [undefined, undefined]],
    ['a position-keyed object', { 0: 230, 1: 240 }, [230, 240], [undefined, undefined]],
    ['a map from a text to a value', { '184-264': 0, '161-264': 1 }, [0, 1], ['184-264', '161-264']]
  ])('builds the choices of %s', (_, options, values, labels) => {
    const choices = optionList({ label: '/Y', options })
    expect(choices.map((c) => c.value)).toEqual(values)
    labels.forEach((label, i) => { if (label) expect(choices[i].label).toBe(label) })
  })

  it('names the input voltage ranges by their labels, the voltages after them', () => {
    const field = { label: '/Settings/Device/UPS.PowerConverter.Output.VoltageTransferRange', options: { '184-264': 0, '161-264': 1, '161-284': 2 } }
    expect(optionList(field).map((c) => c.label)).toEqual(['Normal (184-264)', 'Extended (161-264)', 'Wide (161-284)'])
  })

  it('writes decimals with the separator of the language', () => {
    useStore().data.labels['/Misc/DecimalSeparator'] = ','
    expect(valueText({ label: '/X', unit: 'A' }, 1.3)).toBe('1,3 A')
    expect(valueText({ label: '/X', unit: 'V' }, 230)).toBe('230 V')
  })
})

describe('numbers entered', () => {
  const field = { label: '/Z', unit: 's', min: 0, max: 1800 }

  it.each([
    ['120', 120], ['1800', 1800], ['0', 0], ['1801', undefined], ['-3', undefined], ['12.5', undefined], ['', undefined], ['abc', undefined]
  ])('a range field takes %j as %j', (text, value) => {
    expect(acceptedNumber(field, text)).toBe(value)
  })

  it.each([['45.7', 45], ['5000', 1800], ['-3', 0], ['', 0]])('the custom value %j writes %j', (entry, value) => {
    expect(customValue(field, entry)).toBe(value)
  })
})

describe('System tab fields', () => {
  const CRITERIA = ['shutdownDelay', 'shutdownTimer', 'runTimeToEmptyLimit', 'remainingCapacityLimit']
  it.each([
    ['local', ['shutdownTimer', 'runTimeToEmptyLimit', 'remainingCapacityLimit']],
    ['remote', ['shutdownDelay']]
  ])('protection mode %s shows %j', (mode, shown) => {
    const fields = CRITERIA.map((name) => systemField(name, (cap) => (cap === 'protectionMode' ? mode : undefined), () => undefined))
    expect(fields.filter(isShown).map((f) => f.name)).toEqual(shown)
  })

  it('takes its choices from settings', () => {
    const setting = (path) => ({ 'protection/shutdownOptions': 'shutdown,hibernate,none' })[path]
    expect(systemField('shutdownType', () => undefined, setting).options).toEqual(['shutdown', 'hibernate', 'none'])
    expect(systemField('language', () => undefined, () => undefined).options).toEqual(['en'])
    expect(isShown(systemField('shutoffControl', (cap) => cap === 'outletControl' || undefined, setting))).toBe(true)
  })
})

describe('Device tab fields', () => {
  const PS = 'UPS.PowerSummary.'
  const descriptor = () => ({
    objectList: {
      [PS + 'RemainingCapacityLimitSetting']: { group: 'Battery', access: 1, unit: '%', min: 0, max: 100, step: 10 },
      'UPS.BatterySystem.Battery.DeepDischargeProtection': { group: 'Battery', access: 1, list: [0, 1], def: 1 },
      'UPS.LCMSystem.LCMAlarm[2].Mode': { group: 'Battery', access: 2, list: [0, 1] },
      'UPS.BatterySystem.Charger.ABMEnable': { group: 'Battery', list: [0, 1] },
      'UPS.OutletSystem.Outlet[2].PresentStatus.Switchable': { group: 'Output', access: 1, switch: { true: 1, false: 0 }, show: false },
      [PS + 'DelayBeforeShutdown']: { group: 'Control', type: 'outletControl', access: 1, unit: 's' },
      [PS + 'DelayBeforeStartup']: { group: 'Control', type: 'outletControl', access: 1, unit: 's' }
    }
  })

  function build (status, shutdownDuration = 60, list = descriptor()) {
    const write = vi.fn()
    const groups = deviceGroups(list, { get: (p) => status[p], status, data: (p) => 'data:' + p, write, shutdownDuration })
    const fields = Object.fromEntries(groups.flatMap((g) => g.fields).map((f) => [f.path, f]))
    return { groups, fields, write }
  }

  it('lists only objects with a group and access at most 1, grouped in order, with the kinds of control', () => {
    const { groups, fields } = build({ [PS + 'PresentStatus.Good']: 1 })
    expect(groups.map((g) => [g.name, g.title, g.fields.length])).toEqual([
      ['Battery', 'Battery', 2], ['Output', 'Output', 1], ['Control', 'Output control', 2]
    ])
    expect(Object.values(fields).map((f) => f.type)).toEqual(['range', 'select', 'switch', 'outletControl', 'outletControl'])
    expect(fields['UPS.BatterySystem.Battery.DeepDischargeProtection'].data).toBe('data:UPS.BatterySystem.Battery.DeepDischargeProtection')
    expect(isShown(fields['UPS.OutletSystem.Outlet[2].PresentStatus.Switchable'])).toBe(false)
  })

  it('offers switching off while the output is on, proposing the shutdown duration plus 30 s in whole minutes', () => {
    const { fields, write } = build({ [PS + 'PresentStatus.Good']: 1, [PS + 'DelayBeforeShutdown']: -1 })
    const off = fields[PS + 'DelayBeforeShutdown']
    expect([isShown(off), isShown(fields[PS + 'DelayBeforeStartup'])]).toEqual([true, false])
    expect(off).toMatchObject({ running: false, value: 120, action: 'SwitchOff', icon: 'power_settings_new', color: 'green-7' })
    // Switching off asks first, naming what loses power and when.
    expect(off.confirm).toEqual({
      message: 'Switch off the UPS output? The equipment connected to it loses power.',
      detail: 'UPS output: delay before switching off: 2 minutes'
    })
    off.submit()
    expect(write).toHaveBeenCalledWith(PS + 'DelayBeforeShutdown', 120)
    expect(proposedDelay({ off: true }, 600)).toBe(660)
    expect(proposedDelay({ off: false }, 600)).toBe(0)
  })

  it('cancels a running countdown by writing -1, and keeps a chosen delay in the descriptor', () => {
    const list = descriptor()
    const { fields, write } = build({ [PS + 'PresentStatus.Good']: 1, [PS + 'DelayBeforeShutdown']: 45 }, 60, list)
    const off = fields[PS + 'DelayBeforeShutdown']
    expect(off).toMatchObject({ running: true, action: 'Cancel', icon: 'stop', color: 'amber-9', runningInfo: 'Turning Off in 45 s...' })
    expect(off.confirm).toBe(null)
    off.submit()
    expect(write).toHaveBeenCalledWith(PS + 'DelayBeforeShutdown', -1)
    fields[PS + 'DelayBeforeStartup'].choose(30)
    expect(build({ [PS + 'PresentStatus.Good']: 0 }, 60, list).fields[PS + 'DelayBeforeStartup'].value).toBe(30)
  })
})
