// The developer page's logic: the command history, console rows, test results and the tree's nodes.

export const HISTORY_SIZE = 30
export const COMMAND_PREVIEW = 100
export const RESULT_PREVIEW = 200

// Evaluation levels: how deep the agent dumps the answer.
export const LEVEL = { explore: 1, command: 2, simulator: 3 }

export const ROOTS = [
  { label: 'Explorer', key: 'EXP', icon: 'folder', code: 'global', lazy: true },
  { label: 'Simulator', key: 'SIM', icon: 'lightbulb', code: 'Modules.load("Simulator", "../tools/simulator/simulator.js").getList()', lazy: true },
  { label: 'Test', key: 'TEST', icon: 'integration_instructions', code: 'Modules.load("TestUI", "../tools/test/test_ui.js").getTests()', lazy: true },
  { label: 'History', key: 'HIST', icon: 'work_history', children: [] }
]

export const defaultSettings = () => ({ cmdHistory: [], testsResults: {}, expandedTree: [], lastCommand: '' })

// The command first, without an earlier copy of it, and no more than HISTORY_SIZE entries.
export function pushHistory (history, command) {
  return [command, ...history.filter((entry) => entry !== command)].slice(0, HISTORY_SIZE)
}

export function historyNodes (history) {
  return history.map((command, i) => ({ label: command, key: 'HIST/' + i, code: command }))
}

export function clip (text, length) {
  const whole = String(text)
  return whole.length > length ? whole.slice(0, length) + '...' : whole
}

export const isErrorResult = (result) => /^error/i.test(String(result))

// The test result an answer holds, or null: it must name "testResult" and parse as JSON.
export function parseTestResult (result) {
  if (typeof result !== 'string' || result.indexOf('testResult') < 0) return null
  try {
    const parsed = JSON.parse(result)
    return parsed && typeof parsed.testResult === 'object' && parsed.testResult ? parsed.testResult : null
  } catch {
    return null
  }
}

// The collapsed line of a console row.
export function rowSummary (row) {
  const test = parseTestResult(row.result)
  if (test) {
    const summary = test.summary || {}
    const asserts = Number(summary.assert) || 0
    const errors = Number(summary.error) || 0
    return { test: true, mark: '🧪 ' + (errors > 0 ? '💥 ' : '✅ '), title: test.test + ':', score: (asserts - errors) + ' / ' + asserts }
  }
  const hasResult = row.result !== undefined && row.result !== null
  return {
    test: false,
    command: clip(row.command, COMMAND_PREVIEW),
    mark: hasResult ? (isErrorResult(row.result) ? '💥' : '▶️') : '',
    result: hasResult ? clip(row.result, RESULT_PREVIEW) : ''
  }
}

// The style class of one line of a test's details.
export function lineStyle (line) {
  if (line.startsWith('🧪 ')) return 'e-dev-title'
  if (/^\s*#/.test(line)) return 'e-dev-comment'
  if (line.includes('NOK') || line.includes('Error')) return 'e-dev-error'
  if (line.includes('OK')) return 'e-dev-success'
  return 'e-dev-info'
}

// How a property name stands in a node's label and after its parent's code. Names that are not
// plain identifiers or indexes are quoted whole, so a name cannot end the brackets and add code.
export function childName (name) {
  if (/^[A-Za-z][A-Za-z0-9_$]+$/.test(name)) return { label: name, code: '.' + name }
  if (/^[0-9]+$/.test(name)) return { label: '[' + name + ']', code: '[' + name + ']' }
  const quoted = JSON.stringify(name)
  return { label: quoted, code: '[' + quoted + ']' }
}

function kindOf (value) {
  const text = typeof value === 'number' ? 'number' : String(value)
  if (text.includes('object')) return { mark: '*️⃣', lazy: true }
  if (text.includes('array')) return { mark: '#️⃣', lazy: true }
  if (text.includes('number')) return { mark: '🔢', lazy: false }
  return { mark: '🔠', lazy: false }
}

const byLabel = (a, b) => (a.label < b.label ? -1 : a.label > b.label ? 1 : 0)

function parseObject (answer) {
  try {
    const parsed = JSON.parse(answer)
    if (parsed && typeof parsed === 'object') return parsed
  } catch {
    // Reported below.
  }
  console.log('Error parsing JSON')
  return null
}

// The children of an explored node (code, key) from the agent's dump of its value.
export function explorerChildren (node, answer) {
  const object = parseObject(answer)
  if (!object) return []
  return Object.keys(object)
    .filter((name) => name !== 'global' && object[name] !== '[function]')
    .map((name) => {
      const kind = kindOf(object[name])
      const written = childName(name)
      const child = { label: ' ' + kind.mark + ' ' + written.label, key: node.key + '/' + name, code: node.code + written.code }
      if (kind.lazy) child.lazy = true
      return child
    })
    .sort(byLabel)
}

const call = (fn, text) => fn + '(' + JSON.stringify(text) + ')'

// Family nodes with one leaf per model, from the simulator's list.
export function simulatorChildren (answer) {
  const list = parseObject(answer)
  if (!list) return []
  const families = []
  for (const entry of Object.values(list)) {
    if (!entry || typeof entry !== 'object' || !entry.family) continue
    const key = 'SIM/' + entry.family
    let family = families.find((f) => f.key === key)
    if (!family) {
      family = { label: '🧰 ' + entry.family, key, code: call('Simulator.getList', entry.family), children: [] }
      families.push(family)
    }
    if (entry.model) {
      family.children.push({ label: '🕹️ ' + entry.model, key: 'SIM/' + entry.family + '/' + entry.model, code: call('Simulator.load', entry.name) })
    }
  }
  return families
}

export function statusMark (status) {
  return status === 'OK' ? '✅' : status === 'NOK' ? '💥' : '❔'
}

export function testLabel (node, status) {
  return node.icon + statusMark(status) + ' ' + node.part
}

// The test tree, part by part of each test path ("a / b / c"); leaves are whole paths.
export function testChildren (answer, results = {}) {
  const tests = parseObject(answer)
  if (!tests) return []
  const top = []
  for (const path of Object.keys(tests)) {
    const parts = path.split(' / ')
    let level = top
    parts.forEach((part, i) => {
      const soFar = parts.slice(0, i + 1).join(' / ')
      let node = level.find((n) => n.key === 'TEST/' + soFar)
      if (!node) {
        node = { part, icon: i === parts.length - 1 ? '🧪' : '📒', key: 'TEST/' + soFar, code: call('TestUI.run', soFar) }
        node.label = testLabel(node, results[soFar])
        level.push(node)
      }
      if (i < parts.length - 1) {
        node.icon = '📒'
        node.label = testLabel(node, results[soFar])
        level = node.children || (node.children = [])
      }
    })
  }
  return top
}

// The command area's text for a selected node.
export function nodeCommand (node) {
  return node && node.code ? node.code.replace('global.', '') : ''
}
