// Label lookup and formatting, durations in words and values with units.
import { useStore } from '../stores/store.js'
import { settingValue } from './settings.js'

const TOKEN = /\{([A-Za-z0-9_ .,@'"[\]()/]+)\}/g

function labels () {
  return useStore().data.labels
}

// "in" rather than hasOwnProperty: the store tracks it, so a new label table redraws the texts.
export function hasLabel (key) {
  return typeof key === 'string' && key.charAt(0) === '/' && key in labels()
}

// The page's number test. Alarm values arrive as texts ("120"), so numeric texts count.
export function isNumeric (value) {
  if (typeof value === 'number') return !Number.isNaN(value)
  return typeof value === 'string' && value.trim() !== '' && !Number.isNaN(Number(value))
}

function tokenValue (name, args) {
  if (/^\d+$/.test(name)) return args[Number(name)]
  if (name === 'time') return getTime(args[0])
  const first = args[0]
  return first !== null && typeof first === 'object' ? first[name] : undefined
}

// S(text, args...): a text beginning with "/" is a label key; tokens take the arguments.
export function S (text, ...args) {
  let result = typeof text === 'string' ? text : String(text)
  if (result.charAt(0) === '/' && hasLabel(result)) result = String(labels()[result])
  if (!args.length) return result
  return result.replace(TOKEN, (token, name) => {
    const value = tokenValue(name, args)
    return value === undefined ? token : String(value)
  })
}

export function getTime (seconds) {
  if (!isNumeric(seconds)) {
    console.log('getTime: seconds should be a number')
    return seconds || 'N/A'
  }
  let rest = Number(seconds)
  const parts = []
  const hours = Math.floor(rest / 3600)
  if (hours >= 1) {
    parts.push(S(hours === 1 ? '/Misc/Hour' : '/Misc/Hours', hours))
    rest -= hours * 3600
  }
  const minutes = Math.floor(rest / 60)
  if (minutes >= 1) {
    parts.push(S(minutes === 1 ? '/Misc/Minute' : '/Misc/Minutes', minutes))
    rest -= minutes * 60
  }
  if (!hours && (rest > 0 || !parts.length)) parts.push(S(rest <= 1 ? '/Misc/Second' : '/Misc/Seconds', rest))
  return parts.join(' ')
}

// A countdown label's {time} takes the seconds themselves: its text goes on with " s...".
export function countdownText (key, seconds) {
  return S(key).split('{time}').join(String(seconds))
}

// The UI's language as a browser locale: dates and times follow it, not the browser's.
const LOCALES = { cz: 'cs', zh: 'zh-CN', zt: 'zh-TW' }

export function uiLocale () {
  const code = String(settingValue('i18n/localization', 'en'))
  const locale = LOCALES[code] || code
  try {
    return Intl.DateTimeFormat.supportedLocalesOf([locale]).length ? locale : 'en'
  } catch {
    return 'en'
  }
}

// A number with the language's decimal separator.
export function numberText (value) {
  if (!isNumeric(value)) return String(value)
  const separator = hasLabel('/Misc/DecimalSeparator') ? S('/Misc/DecimalSeparator') : '.'
  return String(Number(value)).replace('.', separator)
}

export const format = {
  time (seconds) {
    return isNumeric(seconds) && Number(seconds) < 0 ? S('/Misc/Ignore') : getTime(seconds)
  },
  unit (value, unit) {
    return numberText(value) + ' ' + S('/Misc/Unit.' + unit)
  },
  date (ms) {
    return new Date(ms).toLocaleDateString(uiLocale())
  },
  clock (ms) {
    return new Date(ms).toLocaleTimeString(uiLocale())
  }
}
