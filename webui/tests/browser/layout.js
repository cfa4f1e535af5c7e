// Measured in the page: boxes wider than the screen, text squeezed into a narrow column,
// and text or icons that overlap.
// Runs inside the browser (page.evaluate), so it uses nothing from outside.
export function layoutProblems (rootSelector) {
  const root = document.querySelector(rootSelector)
  const width = document.documentElement.clientWidth
  const problems = []
  const describe = (el) => el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') +
    (typeof el.className === 'string' && el.className ? '.' + el.className.trim().split(/\s+/).slice(0, 3).join('.') : '')
  const visible = (el) => {
    const r = el.getBoundingClientRect()
    const style = getComputedStyle(el)
    return r.width > 0 && r.height > 0 && style.visibility !== 'hidden' && style.display !== 'none' && Number(style.opacity) > 0
  }
  if (document.documentElement.scrollWidth > width + 1) problems.push('the page scrolls sideways: ' + document.documentElement.scrollWidth + ' > ' + width)
  for (const el of root.querySelectorAll('*')) {
    if (!visible(el)) continue
    const r = el.getBoundingClientRect()
    if (r.right > width + 1 || r.left < -1) problems.push('wider than the screen: ' + describe(el) + ' ' + Math.round(r.left) + '..' + Math.round(r.right))
  }
  // Text runs (icons are ligature text too); the alarm badge floats over its button by design.
  const boxes = []
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT)
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const owner = node.parentElement
    if (!node.textContent.trim() || !visible(owner) || owner.closest('.q-badge')) continue
    const range = document.createRange()
    range.selectNodeContents(node)
    const lines = [...range.getClientRects()].filter((r) => r.width > 1)
    // A label squeezed to a character or two a line.
    const size = parseFloat(getComputedStyle(owner).fontSize)
    if (lines.length >= 3 && Math.max(...lines.map((r) => r.width)) < 2.5 * size) {
      problems.push('squeezed to ' + lines.length + ' lines: ' + describe(owner) + ' "' + node.textContent.trim().slice(0, 24) + '"')
    }
    for (const r of range.getClientRects()) {
      if (r.width > 1 && r.height > 1) boxes.push({ node, r, what: describe(owner) + ' "' + node.textContent.trim().slice(0, 24) + '"' })
    }
  }
  for (let i = 0; i < boxes.length; i++) {
    for (let k = i + 1; k < boxes.length; k++) {
      // The line boxes of one text may touch each other.
      if (boxes[i].node === boxes[k].node) continue
      const a = boxes[i].r
      const b = boxes[k].r
      const x = Math.min(a.right, b.right) - Math.max(a.left, b.left)
      const y = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top)
      if (x > 2 && y > 2) problems.push('overlap: ' + boxes[i].what + ' and ' + boxes[k].what)
    }
  }
  return problems
}
