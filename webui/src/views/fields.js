// What a settings row shows: value texts, the choices of a select and the limits of a number.
import { S, format, hasLabel } from '../data/index.js'

export function valueText (field, value) {
  // Loosely equal, so that the text "1" matches a default of 1.
  const star = field.def !== undefined && field.def == value ? '☆ ' : '' // eslint-disable-line eqeqeq
  if (field.unit === 's') return star + format.time(value)
  if (field.unit) return star + format.unit(value, field.unit)
  const key = field.label + '/' + value
  return star + (hasLabel(key) ? S(key) : String(value))
}

// Choices come as a list, a comma-separated text, a position-keyed object or
// a map from a text to a value (the map's key then names the choice, after
// the value's label when the label table has one).
export function optionList (field) {
  const options = field.options
  let choices = []
  if (Array.isArray(options)) choices = options.map((value) => ({ value }))
  else if (typeof options === 'string') choices = options.split(',').map((value) => ({ value }))
  else if (options !== null && typeof options === 'object') {
    const keys = Object.keys(options)
    const byPosition = keys.every((key, i) => key === String(i))
    choices = keys.map((key) => (byPosition ? { value: options[key] } : { value: options[key], label: mapLabel(field, key, options[key]) }))
  }
  return choices.map((choice) => ({ value: choice.value, label: choice.label !== undefined ? choice.label : valueText(field, choice.value) }))
}

function mapLabel (field, key, value) {
  const labelled = field.label + '/' + value
  return hasLabel(labelled) ? S(labelled) + ' (' + key + ')' : key
}

export function shownText (field, value) {
  const choice = optionList(field).find((option) => option.value == value) // eslint-disable-line eqeqeq
  return choice ? choice.label : valueText(field, value)
}

export function isShown (field) {
  if (field.show === undefined) return true
  if (typeof field.show === 'function') return field.show() === true
  return Boolean(field.show)
}

export function hasLimits (field) {
  return field.min !== undefined && field.max !== undefined
}

// A number entered for a field: whole and within its limits, or undefined when it is not.
export function acceptedNumber (field, text) {
  if (String(text).trim() === '') return undefined
  const value = Number(text)
  if (!Number.isInteger(value)) return undefined
  if (field.min !== undefined && value < field.min) return undefined
  if (field.max !== undefined && value > field.max) return undefined
  return value
}

export function limitsText (field) {
  if (!hasLimits(field)) return ''
  const bound = (value) => valueText({ unit: field.unit, label: field.label }, value)
  return bound(field.min) + ' – ' + bound(field.max)
}

// The custom value dialog's entry: a whole number clamped to the field's limits (empty counts as 0).
export function customValue (field, entry) {
  if (!field.unit && field.type !== 'range') return entry
  const min = field.min !== undefined ? field.min : 0
  const max = field.max ? field.max : 999999
  const value = Math.floor(Number(entry) || 0)
  return Math.min(max, Math.max(min, value))
}

// The notification for a write the agent turned down: which setting, the value, and its limits.
export function refusalNotice (field, value) {
  return {
    message: S(field.label) + ': ' + valueText(field, value),
    caption: limitsText(field),
    icon: 'error_outline',
    color: 'red-7',
    timeout: 5000
  }
}
