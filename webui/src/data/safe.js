// Texts from settings and devices go into HTML escaped; only web addresses are opened.

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }

export function escapeHtml (text) {
  return String(text === undefined || text === null ? '' : text).replace(/[&<>"']/g, (c) => ESCAPES[c])
}

export function isWebAddress (url) {
  if (typeof url !== 'string') return false
  try {
    const protocol = new URL(url).protocol
    return protocol === 'http:' || protocol === 'https:'
  } catch {
    return false
  }
}

// A new window that knows neither its opener nor the page it came from.
export function openLink (url) {
  if (isWebAddress(url)) window.open(url, '_blank', 'noopener,noreferrer')
}
