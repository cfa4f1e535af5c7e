// The licence text in sections: "== " lines open them, runs of 80 dashes frame their content.
import { escapeHtml } from '../data/index.js'

const RULE = /-{80,}/

// The content is escaped first, then "=== " lines become sub-headings and "- " lines list items.
function contentHtml (content) {
  const lines = escapeHtml(content).split(/\r?\n/)
  return lines.map((line, i) => {
    if (line.startsWith('=== ')) return '<span class="e-h3">' + line.slice(4) + '</span>'
    if (line.startsWith('- ')) return '<li>' + line.slice(2) + '</li>'
    return i < lines.length - 1 ? line + '<br>' : line
  }).join('')
}

export function licenceSections (text) {
  if (typeof text !== 'string') return []
  return text.split(/^== /m)
    .filter((piece) => piece.trim() !== '')
    .map((piece) => {
      const parts = piece.split(RULE)
      return { title: piece.split(/\r?\n/)[0], html: parts.length > 1 ? contentHtml(parts[1]) : '' }
    })
}
