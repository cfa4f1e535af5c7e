// Quasar notifications with the page's defaults; each call returns its dismiss function.
import { Notify } from 'quasar'
import { S } from './labels.js'

export function notify (options) {
  const given = typeof options === 'string' ? { message: S(options) } : options
  const shown = { type: 'positive', color: 'light-blue-9', position: 'top', ...given }
  if (!given.icon && !given.spinner) shown.icon = 'info'
  if (given.spinner && !given.spinnerSize) shown.spinnerSize = '32px'
  if (given.timeout) shown.progress = true
  else shown.timeout = 0
  if (!given.actions) shown.actions = []
  return Notify.create(shown)
}
