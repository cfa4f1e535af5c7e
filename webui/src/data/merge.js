// Reading and merging values at store paths ("a/b/c" or ["a", "b", "c"]).

export function splitPath (path) {
  return Array.isArray(path) ? path.map(String) : String(path).split('/')
}

export function isObject (value) {
  return value !== null && typeof value === 'object'
}

// What the agent's dump writes in place of values below its depth limit.
export function isDepthMarker (value) {
  return typeof value === 'string' && (value === '[object]' || /^\[array size: \d+\]$/.test(value))
}

export function getPath (root, path, def) {
  let value = root
  for (const key of splitPath(path)) {
    if (!isObject(value)) return def
    value = value[key]
  }
  return value === undefined ? def : value
}

// null and undefined delete the key, objects and arrays merge entry by entry,
// anything else replaces what stood there. A depth marker stands for data the
// answer left out, so it never takes the place of what the store holds.
function applyValue (target, key, value) {
  if (value === null || value === undefined) {
    delete target[key]
  } else if (isObject(value)) {
    mergeInto(target, key, value)
  } else if (!isDepthMarker(value)) {
    target[key] = value
  }
}

function mergeInto (target, key, value) {
  const asArray = Array.isArray(value)
  if (!isObject(target[key]) || (asArray && !Array.isArray(target[key]))) target[key] = asArray ? [] : {}
  const destination = target[key]
  for (const entry of Object.keys(value)) applyValue(destination, entry, value[entry])
  // An array is sent whole: it ends where the new one ends.
  if (asArray && destination.length > value.length) destination.length = value.length
}

export function setPath (root, path, value) {
  const keys = splitPath(path)
  let target = root
  for (const key of keys.slice(0, -1)) {
    if (!isObject(target[key])) target[key] = {}
    target = target[key]
  }
  applyValue(target, keys[keys.length - 1], value)
}
