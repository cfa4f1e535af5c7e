import { describe, expect, it } from 'vitest'
import { getPath, setPath } from '../../src/data/merge.js'

describe('store set', () => {
  it.each([
    ['a few changed values merge into the object', { s: { a: 1, b: 2 } }, 's', { b: 3 }, { s: { a: 1, b: 3 } }],
    ['null inside the data deletes that key', { s: { a: 1, b: 2 } }, 's', { a: null }, { s: { b: 2 } }],
    ['null at the path deletes the key', { s: { a: 1 }, t: 1 }, 's', null, { t: 1 }],
    ['missing steps are created', {}, 'a/b/c', 5, { a: { b: { c: 5 } } }],
    ['a step holding a text becomes an object', { a: 'x' }, 'a/b', 1, { a: { b: 1 } }],
    ['an object replaces a plain value there', { a: 1 }, 'a', { b: 2 }, { a: { b: 2 } }],
    ['a dotted key of an array path stays one key', {}, ['devices', 'U1', 'status', 'UPS.PowerSummary.RemainingCapacity'], 80,
      { devices: { U1: { status: { 'UPS.PowerSummary.RemainingCapacity': 80 } } } }]
  ])('%s', (_, before, path, value, after) => {
    setPath(before, path, value)
    expect(before).toEqual(after)
  })

  it('keeps arrays as arrays, element by element, ending where the new array ends', () => {
    const root = { list: [{ a: 1, b: 1 }, 2, 3] }
    setPath(root, 'list', [{ b: 2 }, 5])
    expect(Array.isArray(root.list)).toBe(true)
    expect(root.list).toEqual([{ a: 1, b: 2 }, 5])
    setPath(root, 'fresh', ['x', 'y'])
    expect(root.fresh).toEqual(['x', 'y'])
    setPath(root, 'object', { 0: 'p' })
    setPath(root, 'object', ['q'])
    expect(root.object).toEqual(['q'])
  })

  it.each([
    ['[object]'],
    ['[array size: 3]']
  ])('never lets the depth marker %s replace what is stored', (marker) => {
    const root = { d: { descriptor: { objectList: { p: { group: 'Battery' } } }, list: [1, 2, 3] } }
    setPath(root, 'd', { descriptor: { objectList: marker }, list: marker, absent: marker })
    expect(root.d).toEqual({ descriptor: { objectList: { p: { group: 'Battery' } } }, list: [1, 2, 3] })
  })

  it('stores texts that only look like markers', () => {
    const root = {}
    setPath(root, 'a', { b: '[objects]', c: '[array size: n]' })
    expect(root.a).toEqual({ b: '[objects]', c: '[array size: n]' })
  })
})

describe('store get', () => {
  const root = { a: { b: { c: 0 } }, t: 'text' }
  it.each([
    ['a/b/c', 0],
    [['a', 'b'], { c: 0 }],
    ['a/x/c', 'def'],
    ['t/length', 'def'],
    ['a/b/c/d', 'def']
  ])('%j gives %j', (path, expected) => {
    expect(getPath(root, path, 'def')).toEqual(expected)
  })
})
