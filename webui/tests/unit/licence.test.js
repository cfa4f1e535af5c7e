import { describe, expect, it } from 'vitest'
import { licenceSections } from '../../src/views/licence.js'

const RULE = '-'.repeat(80)

describe('licence sections', () => {
  it('makes one section per "== " line, with the text between the rules as content', () => {
    const text = '== First\n' + RULE + '\nLine one\n=== Part\n- item\n- <b>two</b>\nlast\n' + RULE + '\nignored\n' +
      '== Second\nno rule here\n'
    expect(licenceSections(text)).toEqual([
      { title: 'First', html: '<br>Line one<br><span class="e-h3">Part</span><li>item</li><li>&lt;b&gt;two&lt;/b&gt;</li>last<br>' },
      { title: 'Second', html: '' }
    ])
  })

  it('gives no sections without a text', () => {
    expect(licenceSections(undefined)).toEqual([])
  })
})
