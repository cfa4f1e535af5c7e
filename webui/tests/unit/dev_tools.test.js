import { describe, expect, it, vi } from 'vitest'
import {
  pushHistory, rowSummary, childName, explorerChildren, simulatorChildren, testChildren, parseTestResult, lineStyle, nodeCommand
} from '../../src/views/dev_tools.js'

describe('command history', () => {
  it('keeps one entry of a repeated command, moved to the top', () => {
    expect(pushHistory(['b', 'a'], 'a')).toEqual(['a', 'b'])
    expect(pushHistory(pushHistory([], 'x'), 'x')).toEqual(['x'])
  })

  it('drops the oldest entry with the 31st distinct command', () => {
    let history = []
    for (let i = 1; i <= 31; i++) history = pushHistory(history, 'c' + i)
    expect(history).toHaveLength(30)
    expect(history[0]).toBe('c31')
    expect(history).not.toContain('c1')
  })
})

describe('console rows', () => {
  it('shows 200 characters of a longer result and 100 of a longer command', () => {
    const row = rowSummary({ command: 'x'.repeat(101), result: 'r'.repeat(250) })
    expect(row.result).toBe('r'.repeat(200) + '...')
    expect(row.command).toBe('x'.repeat(100) + '...')
    expect(rowSummary({ command: '1', result: 'r'.repeat(200) }).result).toBe('r'.repeat(200))
  })

  it.each([
    ['2', '▶️'], ["Error: 'x' at 'ReqAPI:1'", '💥'], ['error in lower case', '💥'], ['an Error later', '▶️'], [undefined, '']
  ])('marks the result %j with %j', (result, mark) => {
    expect(rowSummary({ command: 'c', result }).mark).toBe(mark)
  })

  it('sums up a test result by its passed and total asserts', () => {
    const text = (errors) => JSON.stringify({ testResult: { test: 'Codecs', summary: { assert: 10, error: errors }, status: {}, details: [] } })
    expect(rowSummary({ command: 'c', result: text(0) })).toMatchObject({ test: true, mark: '🧪 ✅ ', title: 'Codecs:', score: '10 / 10' })
    expect(rowSummary({ command: 'c', result: text(3) })).toMatchObject({ mark: '🧪 💥 ', score: '7 / 10' })
  })

  it('takes as a test result only JSON that holds testResult', () => {
    expect(parseTestResult('testResult but no JSON')).toBeNull()
    expect(parseTestResult('{"other": 1}')).toBeNull()
    expect(parseTestResult(undefined)).toBeNull()
    expect(parseTestResult('{"testResult": {"test": "t"}}')).toEqual({ test: 't' })
  })

  it.each([
    ['🧪 Codecs', 'e-dev-title'], ['   # a comment with OK', 'e-dev-comment'], ['assert 3: NOK', 'e-dev-error'],
    ['Error: boom', 'e-dev-error'], ['assert 2: OK', 'e-dev-success'], ['took 3 ms', 'e-dev-info']
  ])('styles the detail line %j as %s', (line, style) => {
    expect(lineStyle(line)).toBe(style)
  })
})

describe('explorer', () => {
  it.each([
    ['a1', 'a1', '.a1'], ['Settings', 'Settings', '.Settings'], ['12', '[12]', '[12]'],
    ['a', '"a"', '["a"]'], ['a-b', '"a-b"', '["a-b"]'], ['a"]b', '"a\\"]b"', '["a\\"]b"]'], ['1a', '"1a"', '["1a"]']
  ])('writes the name %j as %s in the label and %s in the code', (name, label, code) => {
    expect(childName(name)).toEqual({ label, code })
  })

  it('lists the properties but functions and global, sorted, objects and arrays lazy', () => {
    const answer = JSON.stringify({ global: '[object]', Settings: '[object]', list: '[array size: 2]', count: 3, name: 'x', run: '[function]' })
    const children = explorerChildren({ key: 'EXP', code: 'global' }, answer)
    expect(children).toEqual([
      { label: ' #️⃣ list', key: 'EXP/list', code: 'global.list', lazy: true },
      { label: ' *️⃣ Settings', key: 'EXP/Settings', code: 'global.Settings', lazy: true },
      { label: ' 🔠 name', key: 'EXP/name', code: 'global.name' },
      { label: ' 🔢 count', key: 'EXP/count', code: 'global.count' }
    ].sort((a, b) => (a.label < b.label ? -1 : 1)))
  })

  it('quotes a name that could close the brackets, so it stays one property', () => {
    const [child] = explorerChildren({ key: 'EXP/x', code: 'global.x' }, JSON.stringify({ '"]+alert(1)+["': 1 }))
    expect(child.code).toBe('global.x["\\"]+alert(1)+[\\""]')
    expect(JSON.parse(child.code.slice('global.x['.length, -1))).toBe('"]+alert(1)+["')
  })

  it('gives no children for an answer that is not an object', () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {})
    expect(explorerChildren({ key: 'EXP', code: 'global' }, undefined)).toEqual([])
    expect(log).toHaveBeenCalledWith('Error parsing JSON')
    log.mockRestore()
  })

  it('puts the node code without its first "global." into the command area', () => {
    expect(nodeCommand({ code: 'global.Settings.global.x' })).toBe('Settings.global.x')
    expect(nodeCommand({ label: 'History' })).toBe('')
  })
})

describe('simulator and test trees', () => {
  it('groups the simulator models by family, with quoted calls', () => {
    const answer = JSON.stringify([{ family: 'F"1', model: 'M1', name: 'f1/m1' }, { family: 'F"1', model: 'M2', name: 'f1/m2' }, { model: 'lost' }])
    expect(simulatorChildren(answer)).toEqual([{
      label: '🧰 F"1',
      key: 'SIM/F"1',
      code: 'Simulator.getList("F\\"1")',
      children: [
        { label: '🕹️ M1', key: 'SIM/F"1/M1', code: 'Simulator.load("f1/m1")' },
        { label: '🕹️ M2', key: 'SIM/F"1/M2', code: 'Simulator.load("f1/m2")' }
      ]
    }])
  })

  it('builds the test paths part by part with their stored marks', () => {
    const tree = testChildren(JSON.stringify({ 'core / codecs': 1, 'core / json': 1, ui: 1 }), { 'core / codecs': 'OK', ui: 'NOK' })
    expect(tree.map((n) => [n.label, n.key, n.code])).toEqual([
      ['📒❔ core', 'TEST/core', 'TestUI.run("core")'],
      ['🧪💥 ui', 'TEST/ui', 'TestUI.run("ui")']
    ])
    expect(tree[0].children.map((n) => n.label)).toEqual(['🧪✅ codecs', '🧪❔ json'])
    expect(tree[0].children[1].code).toBe('TestUI.run("core / json")')
  })
})
