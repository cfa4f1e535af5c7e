// The only code that talks to the agent: one POST of a JSON command to its request API.
import { notify } from './notify.js'

// Served by the development server (port 5173), the page asks the agent on its default port.
export function wsRoot (location = window.location) {
  return location.port === '5173' ? 'http://localhost:4679' : ''
}

// A write the agent refuses (the user may not change it) is told, with the agent's reason.
function showRefusal (request, response) {
  if (response.status !== 403 || request.cmd === 'get' || request.cmd === 'events') return
  response.text().then((reason) => {
    if (reason.trim()) notify({ type: 'negative', color: 'red-9', icon: 'block', message: reason, timeout: 8000 })
  }).catch(() => {})
}

// The callback gets the answer text, or null on a failed status or a network failure; always once.
export function jhRequest (request, callback) {
  return fetch(wsRoot() + '/api/request', { method: 'POST', body: JSON.stringify(request) })
    .then((response) => {
      if (response.ok) return response.text()
      showRefusal(request, response)
      return null
    })
    .catch(() => null)
    .then(callback)
}

export const requests = {
  get (dataSet, level, callback) {
    return jhRequest({ cmd: 'get', dataSet, level }, callback)
  },
  events (lastDate, callback) {
    return jhRequest({ cmd: 'events', lastDate, timeout: 30 }, callback)
  },
  setSetting (path, value, callback) {
    return jhRequest({ cmd: 'set', module: 'Settings', path, value }, callback)
  },
  setDevice (uid, path, value, callback) {
    return jhRequest({ cmd: 'set', module: 'Device', uid, path, value }, callback)
  },
  action (action, params, callback) {
    return jhRequest({ cmd: 'action', action, params }, callback)
  },
  // Answered only in developer mode; otherwise the answer is "undefined".
  evaluate (code, level, callback) {
    return jhRequest({ cmd: 'evaluate', code, level }, callback)
  }
}
