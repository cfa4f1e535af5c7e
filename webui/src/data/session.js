// Keeps the client store current: the load sequence, the events long poll and the agent's system commands.
import { useStore } from '../stores/store.js'
import { requests } from './api.js'
import { appSettings } from './app_settings.js'
import { settingValue } from './settings.js'
import { handleAlarms } from './alarms.js'
import { notify } from './notify.js'

const LOAD_DELAY = 10
const FIRST_POLL_DELAY = 1000
const NEXT_POLL_DELAY = 500

let pollStarted = false
let lastEventDate
let dismissLoading = null
const commandTimers = { reload: null, reset: null }

function parsedObject (text) {
  try {
    const value = JSON.parse(text)
    return value !== null && typeof value === 'object' ? value : null
  } catch {
    return null
  }
}

export function loadAll () {
  if (dismissLoading) dismissLoading()
  dismissLoading = notify({ message: 'Loading...', position: 'center', spinner: true })
  const store = useStore()
  for (const key of ['labels', 'settings', 'devices', 'alarms', 'protection']) store.data[key] = {}
  store.data.deviceList = []
  // The answer holds every event older than the request (the agent shares this host's clock):
  // the poll goes on from here, so no older event is applied over the loaded state.
  lastEventDate = Math.max(lastEventDate || 0, Date.now() - 1)
  requests.get(['i18n', 'devices', 'alarms', 'settings', 'protection'], 9, (text) => {
    // Without a usable answer the loading notification stays until a reset or a reload.
    const answer = parsedObject(text)
    if (!answer) return
    store.set('labels', answer.i18n)
    store.set('settings', answer.settings)
    store.set('devices', answer.devices)
    store.set('deviceList', Object.keys(answer.devices || {}))
    store.set('alarms', answer.alarms)
    store.set('protection', answer.protection)
    handleAlarms(answer.alarms)
    store.loaded = true
    dismissLoading()
    dismissLoading = null
    store.data.connection = true
    document.title = settingValue('product/fullName', document.title)
  })
}

function runCommand (name, delay, action) {
  clearTimeout(commandTimers[name])
  commandTimers[name] = setTimeout(() => {
    commandTimers[name] = null
    action()
  }, Number(delay) || 0)
}

export function runSystemCommand (command) {
  if (command.cmd === 'reload') runCommand('reload', command.delay, () => window.location.reload())
  else if (command.cmd === 'reset') runCommand('reset', command.delay, loadAll)
}

// In date order: a repeated event keeps its id with a new date, so the order of the ids
// is not the order of the changes. Events not newer than the last one are in the store already.
function newerEvents (events) {
  return Object.values(events)
    .filter((event) => event !== null && typeof event === 'object' && event.src !== undefined && event.date > lastEventDate)
    .sort((a, b) => a.date - b.date)
}

export function handleEvents (text) {
  const store = useStore()
  if (text === null) {
    console.log('Connection Lost')
    store.data.connection = false
    return
  }
  const events = JSON.parse(text)
  store.data.connection = true
  if (events === null || typeof events !== 'object') return
  for (const event of newerEvents(events)) {
    store.set(event.src, event.data)
    if (event.src === 'alarms' && event.data) handleAlarms(event.data)
    if (event.src === 'system' && event.data) runSystemCommand(event.data)
    lastEventDate = event.date
  }
  appSettings.set('lastAlarmDate', lastEventDate)
}

function poll () {
  requests.events(lastEventDate, (text) => {
    try {
      handleEvents(text)
    } catch {
      // A bad answer is dropped; the next poll brings what is new.
    }
    setTimeout(poll, NEXT_POLL_DELAY)
  })
}

// Called whenever the main page is created; the long poll starts only once per page load.
export function startSession () {
  setTimeout(loadAll, LOAD_DELAY)
  if (pollStarted) return
  pollStarted = true
  lastEventDate = appSettings.get('lastAlarmDate', 0)
  setTimeout(poll, FIRST_POLL_DELAY)
}
