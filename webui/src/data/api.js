// The only code that talks to the agent: one POST of a JSON command to its request API.

// Served by the development server (port 5173), the page asks the agent on its default port.
export function wsRoot (location = window.location) {
  return location.port === '5173' ? 'http://localhost:4679' : ''
}

// The agent's reason for a request it refused (403), when it gave one.
function refusalOf (response) {
  if (response.status !== 403) return Promise.resolve(undefined)
  return response.text().then((reason) => (reason.trim() ? reason : undefined), () => undefined)
}

function answerOf (response) {
  if (response.ok) return response.text().then((text) => [text])
  return refusalOf(response).then((refusal) => [null, refusal])
}

// callback(answer, refusal): the answer text, or null on a failed status or a network
// failure; refusal is the agent's reason when it refused, for the caller to tell. Always once.
export function jhRequest (request, callback) {
  return fetch(wsRoot() + '/api/request', { method: 'POST', body: JSON.stringify(request) })
    .then(answerOf)
    .catch(() => [null])
    .then(([answer, refusal]) => callback(answer, refusal))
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
