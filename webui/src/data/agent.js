// What the panels ask of the agent: settings and device writes, actions, the developer's
// evaluation and the licence. A refusal is told with the agent's reason.
import { computed } from 'vue'
import { useStore } from '../stores/store.js'
import { requests } from './api.js'
import { isObject, splitPath } from './merge.js'
import { settingValue } from './settings.js'
import { devUID, deviceCap, deviceValue } from './devices.js'
import { notify } from './notify.js'

// How a secret is written where it must not be seen.
const MASK = '********'

// The caller hears of the answer after the agent's reason for a refusal is shown.
function tellingRefusal (callback) {
  return (answer, refusal) => {
    if (refusal) notify({ type: 'negative', color: 'red-9', icon: 'block', message: refusal, timeout: 8000 })
    callback(answer)
  }
}

export const sysSettings = {
  get: settingValue,
  // The client store takes the value only once the agent has taken it; done(ok) follows.
  set (path, value, done) {
    const keys = splitPath(path)
    requests.setSetting(keys.join('/'), value, tellingRefusal((answer) => {
      const ok = answer !== null && answer !== 'false'
      if (ok) useStore().set(['settings', 'config', ...keys], value)
      if (done) done(ok)
    }))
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
  return { ...params, password: MASK }
}

export const sysAction = {
  // failed() hears of an answer that is missing or not JSON.
  send (action, params, callback, failed) {
    console.log('sysAction:', action, JSON.stringify(masked(params)))
    requests.action(action, params || {}, tellingRefusal((answer) => {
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
    }))
  }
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
  getCap: deviceCap,
  get: deviceValue,
  set (uid, path, value, done) {
    const converted = convertLike(device.get(uid, path), value)
    if (typeof converted === 'number' && !Number.isFinite(converted)) {
      if (done) done(false)
      return
    }
    requests.setDevice(uid, path, converted, tellingRefusal((answer) => {
      const ok = answer === 'true'
      if (ok) useStore().set(['devices', uid, 'status', path], converted)
      if (done) done(ok)
    }))
  },
  link (uid, path, onRefused) {
    return computed({
      get: () => device.get(uid, path),
      set: (value) => device.set(uid, path, value, (ok) => { if (!ok && onRefused) onRefused(value) })
    })
  }
}

// Script text evaluated by the agent in developer mode; callback(result text, or undefined for no answer).
export function evaluate (code, level, callback) {
  requests.evaluate(code, level, tellingRefusal((text) => callback(text === null || text === 'undefined' ? undefined : text)))
}

// The licence text of the agent's "about" data set; callback(text or undefined).
export function loadLicence (callback) {
  requests.get(['about'], 2, (text) => {
    let answer = null
    try {
      answer = JSON.parse(text)
    } catch {
      // No licence: the list stays empty.
    }
    callback(answer && answer.about ? answer.about.license : undefined)
  })
}
