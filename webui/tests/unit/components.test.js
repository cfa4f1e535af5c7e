// Rendered rows and panels where what the user types or what settings hold reaches the page.
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { ref } from 'vue'
import { mount, flushPromises } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { Quasar, Notify } from 'quasar'
import { useStore } from '../../src/stores/store.js'
import SettingField from '../../src/components/SettingField.vue'
import InfoPanel from '../../src/pages/InfoPanel.vue'
import AlarmsPanel from '../../src/pages/AlarmsPanel.vue'
import PowerSourceCard from '../../src/components/PowerSourceCard.vue'
import FRENCH from '../../../package/scripts/config/i18n/fr.json'
import { fakeAgent, ENGLISH } from './agent_double.js'

let pinia

beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  useStore().data.labels = { ...ENGLISH }
})

function mountWith (component, props) {
  return mount(component, { props, attachTo: document.body, global: { plugins: [[Quasar, { plugins: { Notify } }], pinia] } })
}

describe('range field', () => {
  it('writes a number only once it is entered, whole and within the limits', async () => {
    const written = []
    const value = ref(20)
    const data = { get value () { return value.value }, set value (v) { written.push(v); value.value = v }, __v_isRef: true }
    const field = { type: 'range', label: '/Settings/Device/UPS.PowerSummary.RemainingCapacityLimitSetting', unit: '%', min: 0, max: 100, step: 10, data }
    const wrapper = mountWith(SettingField, { field })
    const input = wrapper.find('input')
    for (const text of ['1', '12', '120']) await input.setValue(text)
    expect(written).toEqual([])
    await input.trigger('blur')
    await flushPromises()
    expect(written).toEqual([])
    expect(wrapper.text()).toContain('0 % – 100 %')
    await input.setValue('30')
    await input.trigger('keyup', { key: 'Enter' })
    expect(written).toEqual([30])
  })
})

describe('Info panel', () => {
  it('escapes the product settings and links only web addresses', async () => {
    fakeAgent(() => JSON.stringify({ about: { license: '== Terms\n' + '-'.repeat(80) + '\n- <i>one</i>\n' } }))
    useStore().data.settings = {
      defaults: {
        product: { fullName: '<img src=x onerror=alert(1)>', version: '3.00', build: '1010', manufacturer: 'Tavex', download: 'javascript:alert(1)' }
      }
    }
    const wrapper = mountWith(InfoPanel)
    await flushPromises()
    expect(wrapper.find('.e-version').html()).toContain('&lt;img src=x onerror=alert(1)&gt;')
    expect(wrapper.find('.e-version img').exists()).toBe(false)
    expect(wrapper.find('.e-download a').exists()).toBe(false)
    useStore().data.settings.defaults.product.download = 'https://www.tavex.example/ups-halyard'
    await flushPromises()
    expect(wrapper.find('.e-download a').attributes()).toMatchObject({ href: 'https://www.tavex.example/ups-halyard', rel: 'noopener noreferrer' })
    vi.unstubAllGlobals()
  })
})

describe('Alarms panel', () => {
  const UID = 'AAAAAAAAAA'
  function showAlarms () {
    useStore().data.alarms = {
      '@1700000000000': '1700000000000|2|' + UID + '|UPS.PowerSummary.PresentStatus.ACPresent/0',
      '@1700000000001': '1700000000001|3|' + UID + '|UPS.PowerSummary.PresentStatus.Overload/1',
      '@1700000000002': '1700000000002|1|' + UID + '|UPS.Some.Path/5',
      count: 3
    }
    return mountWith(AlarmsPanel)
  }

  async function clearWith (answer) {
    const agent = fakeAgent(() => answer)
    vi.spyOn(console, 'log').mockImplementation(() => {})
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const wrapper = showAlarms()
    await wrapper.find('.e-clear-alarms').trigger('click')
    await flushPromises()
    const ok = [...document.querySelectorAll('.q-dialog button')].find((b) => b.textContent.includes('OK'))
    ok.click()
    await flushPromises()
    vi.restoreAllMocks()
    vi.unstubAllGlobals()
    return { wrapper, agent }
  }

  it('lists the newest first, the path and value where no label is, and only "@" records', () => {
    const rows = showAlarms().findAll('.e-alarm').map((row) => row.text())
    expect(rows).toHaveLength(3)
    expect(rows[0]).toMatch(/UPS\.Some\.Path\/5$/)
    expect(rows[1]).toMatch(/UPS overload$/)
    expect(rows[2]).toMatch(/The system is powered by the UPS battery$/)
  })

  it('empties the list and the counter once the agent has cleared its alarms', async () => {
    const { wrapper, agent } = await clearWith('{"res": "OK"}')
    expect(agent.requests).toEqual([{ cmd: 'action', action: 'clearAlarms', params: {} }])
    expect(wrapper.findAll('.e-alarm')).toHaveLength(0)
    expect(useStore().get('alarms/count')).toBe(0)
    wrapper.unmount()
  })

  it('keeps the list when the agent does not confirm', async () => {
    const { wrapper } = await clearWith('{"res": "NOK"}')
    expect(wrapper.findAll('.e-alarm')).toHaveLength(3)
    wrapper.unmount()
  })
})

describe('accessible names', () => {
  const data = (value) => ({ value, __v_isRef: true })
  const OUTLET = '/Settings/Device/UPS.PowerSummary.DelayBeforeShutdown'
  // Icon-only buttons and controls showing a value carry the label of what they act on, in the page's language.
  it.each([
    ['a select and its custom-value edit', SettingField,
      { field: { type: 'select', label: '/Settings/System/ShutdownDelay', unit: 's', edit: true, options: [0, 30], data: data(30) } },
      { '[role=combobox]': '/Settings/System/ShutdownDelay', '.e-custom-value': '/Settings/CustomValue/Title' }],
    ['a number entry', SettingField,
      { field: { type: 'range', label: '/Settings/System/RemainingCapacityLimit', unit: '%', min: 0, max: 100, data: data(20) } },
      { input: '/Settings/System/RemainingCapacityLimit' }],
    ['a switch showing its value', SettingField,
      { field: { type: 'switch', label: '/Settings/System/ShutoffControl', data: data(true) } },
      { '[role=switch]': '/Settings/System/ShutoffControl' }],
    ['a delay select and its switch command', SettingField,
      { field: { type: 'outletControl', label: OUTLET, options: [0, 60], value: 60, action: 'SwitchOff', icon: 'power_settings_new', submit: () => {} } },
      { '[role=combobox]': OUTLET, '.e-switch-command': '/Settings/Device/Control/SwitchOff' }],
    ['the clear alarms button', AlarmsPanel, {}, { '.e-clear-alarms': '/AlarmsPanel/ClearConfirmationTitle' }],
    ['the power source edit', PowerSourceCard, {}, { '.e-power-source-edit': '/Settings/System/SelectDeviceDlg/Title' }]
  ])('%s', (name, component, props, names) => {
    useStore().data.labels = { ...FRENCH }
    useStore().data.settings = { config: { acquisition: { scan: { net: true } } } }
    const wrapper = mountWith(component, props)
    for (const [selector, key] of Object.entries(names)) {
      expect(wrapper.find(selector).attributes('aria-label'), selector).toBe(FRENCH[key])
    }
    wrapper.unmount()
  })
})
