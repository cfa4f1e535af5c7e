// The data layer: everything the panels use to read the client store and reach the agent.
import { useStore } from '../stores/store.js'
import { requests } from './api.js'

export { useStore as store }
export { S, getTime, format, hasLabel, isNumeric, countdownText, numberText, uiLocale } from './labels.js'
export { notify } from './notify.js'
export { appSettings, browserEntry } from './app_settings.js'
export { sysSettings, sysAction, device, devUID, pwsUID } from './agent.js'
export { startSession } from './session.js'
export { parseAlarm, alarmText, levelStyle } from './alarms.js'
export { escapeHtml, isWebAddress, openLink } from './safe.js'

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

// Script text evaluated by the agent in developer mode; callback(result text, or undefined for no answer).
export function evaluate (code, level, callback) {
  requests.evaluate(code, level, (text) => callback(text === null || text === 'undefined' ? undefined : text))
}
