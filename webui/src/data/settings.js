// The agent's settings as the client store mirrors them: read here, written through agent.js.
import { useStore } from '../stores/store.js'
import { isObject, splitPath } from './merge.js'

// The user's value, else the default; an object value is the defaults completed by the user's values.
export function settingValue (path, def) {
  const keys = splitPath(path)
  const store = useStore()
  const value = store.get(['settings', 'config', ...keys])
  const defaults = store.get(['settings', 'defaults', ...keys])
  if (value === undefined) return defaults === undefined ? def : defaults
  if (!isObject(value)) return value
  const completed = Array.isArray(value) ? [...value] : { ...value }
  if (isObject(defaults)) {
    for (const key of Object.keys(defaults)) completed[key] = settingValue([...keys, key])
  }
  return completed
}
