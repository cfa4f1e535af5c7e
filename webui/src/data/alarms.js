// Alarm records ("{date}|{level}|{src}|{path}/{value}"): their texts, styles and notifications.
import { useStore } from '../stores/store.js'
import { appSettings } from './app_settings.js'
import { S, hasLabel } from './labels.js'
import { notify } from './notify.js'

// The font has no "notification" glyph: level 0 takes "notifications".
const LEVEL_STYLES = {
  0: { notifyIcon: 'notifications', notifyColor: 'light-blue-7', listIcon: 'notifications', listColor: 'light-blue-9' },
  1: { notifyIcon: 'info', notifyColor: 'green-7', listIcon: 'info', listColor: 'green-5' },
  2: { notifyIcon: 'warning_amber', notifyColor: 'amber-7', listIcon: 'warning', listColor: 'amber-7' },
  3: { notifyIcon: 'error_outline', notifyColor: 'red-7', listIcon: 'error', listColor: 'red-9' },
  4: { notifyIcon: 'cancel', notifyColor: 'grey-7', listIcon: 'cancel', listColor: 'grey-7' }
}

export function levelStyle (level) {
  return LEVEL_STYLES[level] || LEVEL_STYLES[4]
}

export function parseAlarm (record) {
  const fields = String(record).split('|')
  const last = fields.slice(3).join('|')
  const slash = last.indexOf('/')
  return {
    date: Number(fields[0]),
    level: Number(fields[1]),
    src: fields[2],
    path: slash < 0 ? last : last.slice(0, slash),
    value: slash < 0 ? '' : last.slice(slash + 1)
  }
}

export function alarmText (alarm) {
  const withValue = '/Alarm/' + alarm.path + '/' + alarm.value
  const ofPath = '/Alarm/' + alarm.path
  const text = hasLabel(withValue) ? withValue : hasLabel(ofPath) ? ofPath : alarm.path + '/' + alarm.value
  return S(text, alarm.value)
}

// The counter is the number of alarm keys the store holds, so a record that arrives
// again counts once; notifications show the records newer than the last one shown.
export function handleAlarms (records) {
  const store = useStore()
  let ackDate = appSettings.get('lastAckDate', 0)
  for (const key of Object.keys(records || {})) {
    if (typeof records[key] !== 'string') continue
    const alarm = parseAlarm(records[key])
    if (!(alarm.date > ackDate)) continue
    const style = levelStyle(alarm.level)
    notify({
      message: alarmText(alarm),
      icon: style.notifyIcon,
      color: style.notifyColor,
      timeout: 15000,
      actions: [{ icon: 'close', color: 'white', round: true }]
    })
    ackDate = alarm.date
  }
  appSettings.set('lastAckDate', ackDate)
  store.set('alarms/count', Object.keys(store.get('alarms', {})).filter((key) => key.charAt(0) === '@').length)
}
