// The power-source card's summary and the scan list of its dialog.
import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useStore } from '../../src/stores/store.js'
import { powerSourceSummary, mergeScan, choiceList, typedMatch } from '../../src/views/power_source.js'
import { ENGLISH } from './agent_double.js'

beforeEach(() => {
  setActivePinia(createPinia())
  useStore().data.labels = { ...ENGLISH }
})

const OUTLET = 'UPS.OutletSystem.Outlet'

describe('summary', () => {
  it.each([
    ['no power source', { uid: '', status: {} }],
    ['a device without status', { uid: 'U1' }]
  ])('shows only the no-device label with %s', (_, source) => {
    expect(powerSourceSummary(source)).toEqual({ name: 'No power source' })
  })

  it.each([
    ['the serial number', { 'System.Name': '2L 1500', 'UPS.PowerSummary.iSerialNumber': 'SN1' }, '2L 1500 / SN1'],
    ['the host name when there is no serial number', { 'System.Name': 'Card', 'System.HostName': 'ups-1' }, 'Card / ups-1'],
    ['the name alone', { 'System.Name': '2L 1500' }, '2L 1500']
  ])('names the device with %s', (_, status, name) => {
    expect(powerSourceSummary({ uid: 'U1', status }).name).toBe(name)
  })

  it('details the connection and what tells the device apart, taking the scan entry over the status', () => {
    const summary = powerSourceSummary({
      uid: 'U1',
      host: '10.0.0.5',
      status: { 'System.Name': '2L', 'System.IPAddress': '10.0.0.5', 'UPS.PowerSummary.iSerialNumber': 'SN1' },
      scanEntry: { connectMode: 'USB', name: 'From scan' }
    })
    expect(summary.name).toBe('From scan')
    expect(summary.details).toBe('Connection: USB / Product: 2L / Serial number: SN1')
  })

  it('offers the switchable outlet groups as load segments only when they are enabled', () => {
    const status = { 'System.Name': 'X', [OUTLET + '[2].PresentStatus.Switchable']: 1, [OUTLET + '[3].PresentStatus.Switchable']: 1, [OUTLET + '[3].Name']: 'Lab' }
    expect(powerSourceSummary({ uid: 'U1', status }).loadSegmentList).toBeUndefined()
    expect(powerSourceSummary({ uid: 'U1', status, loadSegmentEnabled: true }).loadSegmentList).toEqual([
      { value: 1, label: 'Main outlet' }, { value: 2, label: 'Outlet group #1' }, { value: 3, label: 'Lab' }
    ])
  })
})

describe('scan list', () => {
  it('adds new devices, merges known ones field by field, and reports the new ones', () => {
    const list = new Map([['U1', { uid: 'U1', name: 'Old', location: 'Lab' }]])
    const added = mergeScan(list, { U1: { uid: 'U1', name: 'New' }, U2: { uid: 'U2', name: 'Second' }, U3: { name: 'Third' } })
    expect(added).toEqual(['U2', 'U3'])
    expect(list.get('U1')).toEqual({ uid: 'U1', name: 'New', location: 'Lab' })
    expect(list.get('U3').uid).toBe('U3')
    expect(mergeScan(list, null)).toEqual([])
  })

  it('filters the choices by label or description, ignoring case', () => {
    const list = new Map([
      ['U1', { uid: 'U1', name: 'Tavex 2L', connectMode: 'USB', serialNumber: 'SN1' }],
      ['U2', { uid: 'U2', name: 'Card', connectMode: 'HTTPS', location: 'Rack 4' }]
    ])
    expect(choiceList(list, '').map((o) => o.description)).toEqual(['USB / SN1', 'HTTPS / Rack 4'])
    expect(choiceList(list, 'rack').map((o) => o.value)).toEqual(['U2'])
    expect(choiceList(list, 'tavex').map((o) => o.value)).toEqual(['U1'])
  })
})

describe('typed host', () => {
  it('names a listed device by its host, uid or name in any letter case, and nothing else', () => {
    const list = new Map([['A1', { uid: 'A1', name: 'Tavex 2L', host: '10.0.0.7' }], ['B2', { uid: 'B2', name: 'Card', host: 'ups.example' }]])
    expect([' 10.0.0.7 ', 'UPS.EXAMPLE', 'b2', 'tavex 2l'].map((text) => typedMatch(list, text)?.uid)).toEqual(['A1', 'B2', 'B2', 'A1'])
    expect([typedMatch(list, 'no-such-host'), typedMatch(list, '')]).toEqual([undefined, undefined])
  })
})
