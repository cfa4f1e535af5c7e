// The power-source card: its summary of the chosen device, and the scan list of the selection dialog.
import { S } from '../data/index.js'
import { OUTLET, outletName } from './outlets.js'

const DETAIL_KEYS = ['product', 'serialNumber', 'macAddress', 'location']
const CHOICE_KEYS = ['connectMode', 'location', 'product', 'serialNumber', 'contact', 'family', 'model']

function hasValue (value) {
  return value !== undefined && value !== null && value !== ''
}

function detailLine (key, value) {
  return S('/Settings/System/DeviceInfo/' + key) + ': ' + value
}

export function summaryDetails (summary) {
  const lines = []
  if (hasValue(summary.connectMode)) lines.push(detailLine('connectMode', summary.connectMode))
  if (hasValue(summary.ip) && summary.ip !== summary.host) lines.push(detailLine('ipAddress', summary.ip))
  for (const key of DETAIL_KEYS) if (hasValue(summary[key])) lines.push(detailLine(key, summary[key]))
  return lines.join(' / ')
}

export function loadSegments (status) {
  const segments = [{ value: 1, label: outletName(status, 1) }]
  for (const n of [2, 3]) {
    if (status[OUTLET(n) + '.PresentStatus.Switchable'] != 1) continue // eslint-disable-line eqeqeq
    segments.push({ value: n, label: outletName(status, n) })
  }
  return segments
}

// source: uid (the setting), status and capabilities of that device, host (its acquisition setting),
// scanEntry (its scan-list entry) and loadSegmentEnabled.
export function powerSourceSummary (source) {
  const status = source.status
  if (!source.uid || !status) return { name: S('/Settings/System/PowerSource/NoDevice') }
  // A serial number, else the host name, tells apart devices of the same name.
  const second = status['UPS.PowerSummary.iSerialNumber'] || status['System.HostName']
  const summary = {
    uid: source.uid,
    name: hasValue(second) ? status['System.Name'] + ' / ' + second : status['System.Name'],
    host: source.host,
    ip: status['System.IPAddress'],
    macAddress: status['System.MacAddress'],
    product: status['System.Name'],
    serialNumber: status['UPS.PowerSummary.iSerialNumber'],
    contact: status['System.Contact'],
    location: status['System.Location'],
    url: status['System.URL'],
    accessMode: (source.capabilities || {}).accessMode,
    ...source.scanEntry
  }
  summary.details = summaryDetails(summary)
  if (source.loadSegmentEnabled === true) summary.loadSegmentList = loadSegments(status)
  return summary
}

// Merges a scan answer into the scan list (a Map by uid, in the order found); returns the uids that are new.
export function mergeScan (scanList, answer) {
  const added = []
  for (const key of Object.keys(answer || {})) {
    const entry = answer[key]
    if (entry === null || typeof entry !== 'object') continue
    const uid = entry.uid !== undefined ? entry.uid : key
    if (scanList.has(uid)) Object.assign(scanList.get(uid), entry)
    else {
      scanList.set(uid, { uid, ...entry })
      added.push(uid)
    }
  }
  return added
}

export function choiceOption (entry) {
  return {
    value: entry.uid,
    label: entry.name,
    description: CHOICE_KEYS.filter((key) => hasValue(entry[key])).map((key) => entry[key]).join(' / ')
  }
}

export function choiceList (scanList, typed) {
  const wanted = String(typed || '').toLowerCase()
  return [...scanList.values()]
    .filter((entry) => hasValue(entry.uid))
    .map(choiceOption)
    .filter((option) => !wanted || String(option.label).toLowerCase().includes(wanted) || option.description.toLowerCase().includes(wanted))
}

// The scan-list entry a typed text names: by host, uid or name, in any letter case.
export function typedMatch (scanList, typed) {
  const wanted = String(typed || '').trim().toLowerCase()
  if (!wanted) return undefined
  return [...scanList.values()].find((entry) => hasValue(entry.uid) &&
    ['host', 'uid', 'name'].some((key) => hasValue(entry[key]) && String(entry[key]).toLowerCase() === wanted))
}
