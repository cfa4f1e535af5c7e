// The agent's settings, actions and device objects as the panels use them.
import { computed } from 'vue'
import { useStore } from '../stores/store.js'
import { requests } from './api.js'
import { splitPath } from './merge.js'

function isObject (value) {
  return value !== null && typeof value === 'object'
}

export const sysSettings = {
  // The user's value, else the default; an object value is the defaults completed by the user's values.
  get (path, def) {
    const keys = splitPath(path)
    const store = useStore()
    const value = store.get(['settings', 'config', ...keys])
    const defaults = store.get(['settings', 'defaults', ...keys])
    if (value === undefined) return defaults === undefined ? def : defaults
    if (!isObject(value)) return value
    const completed = Array.isArray(value) ? [...value] : { ...value }
    if (isObject(defaults)) {
      for (const key of Object.keys(defaults)) completed[key] = sysSettings.get([...keys, key])
    }
    return completed
  },
  // The client store takes the value only once the agent has taken it; done(ok) follows.
  set (path, value, done) {
    const keys = splitPath(path)
    requests.setSetting(keys.join('/'), value, (answer) => {
      const ok = answer !== null && answer !== 'false'
      if (ok) useStore().set(['settings', 'config', ...keys], value)
      if (done) done(ok)
    })
  },
  // A reference over one setting; onRefused(value) hears of a write the agent turned down.
  link (path, onRefused) {
    return computed({
      get: () => sysSettings.get(path),
      set: (value) => sysSettings.set(path, value, (ok) => { if (!ok && onRefused) onRefused(value) })
    })
  }
}

function masked (params) {
  if (!isObject(params) || !('password' in params)) return params
  return { ...params, password: '********' }
}

export const sysAction = {
  // failed() hears of an answer that is missing or not JSON.
  send (action, params, callback, failed) {
    console.log('sysAction:', action, JSON.stringify(masked(params)))
    requests.action(action, params || {}, (answer) => {
      // An action without a result (setPowerSource) answers the word "undefined".
      if (answer === 'undefined') return
      let result
      try {
        if (answer === null) throw new Error('no answer')
        result = JSON.parse(answer)
      } catch {
        console.error('Error: sysAction', action)
        if (failed) failed()
        return
      }
      if (callback) callback(result)
    })
  }
}

export function devUID (index) {
  return useStore().data.deviceList[index]
}

// The power source: the setting, or the first device when neither settings tree has it.
export function pwsUID () {
  const uid = sysSettings.get('protection/powerSource')
  return uid === undefined ? devUID(0) : uid
}

function convertLike (current, value) {
  switch (typeof current) {
    case 'number': return Number(value)
    case 'string': return String(value)
    case 'boolean': return Boolean(value)
    default: return value
  }
}

export const device = {
  uid: devUID,
  getCap (uid, name, def) {
    return useStore().get(['devices', uid, 'capabilities', name], def)
  },
  get (uid, path, def) {
    return useStore().get(['devices', uid, 'status', path], def)
  },
  set (uid, path, value, done) {
    const converted = convertLike(device.get(uid, path), value)
    if (typeof converted === 'number' && !Number.isFinite(converted)) {
      if (done) done(false)
      return
    }
    requests.setDevice(uid, path, converted, (answer) => {
      const ok = answer === 'true'
      if (ok) useStore().set(['devices', uid, 'status', path], converted)
      if (done) done(ok)
    })
  },
  link (uid, path, onRefused) {
    return computed({
      get: () => device.get(uid, path),
      set: (value) => device.set(uid, path, value, (ok) => { if (!ok && onRefused) onRefused(value) })
    })
  }
}
