import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useStore } from '../../src/stores/store.js'
import { S, getTime, format, countdownText, uiLocale } from '../../src/data/labels.js'
import { ENGLISH } from './agent_double.js'

beforeEach(() => {
  setActivePinia(createPinia())
  useStore().data.labels = { ...ENGLISH }
})

describe('S', () => {
  it.each([
    ['a key the table lacks stays the key', ['/No/Such/Key'], '/No/Such/Key'],
    ['a key is replaced by its text', ['/Misc/Ignore'], 'Ignore'],
    ['a missing positional argument stays as written', ['{0} of {1}', 1], '1 of {1}'],
    ['a dotted name is one property', ['{System.Name}', { 'System.Name': 'X', System: { Name: 'no' } }], 'X'],
    ['a label key is looked up before formatting', ['/Misc/Minutes', 5], '5 minutes'],
    ['{time} is the first argument in words', ['Shutdown in {time}', 3725], 'Shutdown in 1 hour 2 minutes'],
    ['a value that is not text becomes text', [42], '42'],
    ['a name nothing resolves stays', ['{name}', 'text'], '{name}']
  ])('%s', (_, args, expected) => {
    expect(S(...args)).toBe(expected)
  })
})

describe('getTime', () => {
  it.each([
    [3725, '1 hour 2 minutes'],
    [7200, '2 hours'],
    [125, '2 minutes 5 seconds'],
    [60, '1 minute'],
    [1, '1 second'],
    [0, '0 second'],
    ['120', '2 minutes'],
    [undefined, 'N/A'],
    ['', 'N/A']
  ])('%j gives %j', (seconds, expected) => {
    expect(getTime(seconds)).toBe(expected)
  })

  it('returns a text that is no number unchanged, and says so on the console', () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {})
    expect(getTime('soon')).toBe('soon')
    expect(log).toHaveBeenCalledWith('getTime: seconds should be a number')
    log.mockRestore()
  })
})

describe('formats', () => {
  it('writes negative seconds as the ignore label and units after a blank', () => {
    expect(format.time(-1)).toBe('Ignore')
    expect(format.time(90)).toBe('1 minute 30 seconds')
    expect(format.unit(20, '%')).toBe('20 %')
    expect(format.unit(230, 'V')).toBe('230 V')
  })

  it('fills a countdown label with the seconds, not with words', () => {
    expect(countdownText('/Status/OutletRunningCommand/Off', 120)).toBe('Turning Off in 120 s...')
  })
})

describe('uiLocale', () => {
  // The user's language over the default one; the agent's codes that are no browser locale are mapped.
  it.each([
    ['the default language', { defaults: { i18n: { localization: 'fr' } } }, 'fr'],
    ["the user's language over the default", { defaults: { i18n: { localization: 'fr' } }, config: { i18n: { localization: 'cz' } } }, 'cs'],
    ['a code of the agent mapped to the browser', { config: { i18n: { localization: 'zt' } } }, 'zh-TW'],
    ['no language at all', {}, 'en'],
    ['a code no browser knows', { config: { i18n: { localization: 'xx' } } }, 'en'],
    ['a code that is no locale', { config: { i18n: { localization: 'not a locale!' } } }, 'en']
  ])('of %s', (_, settings, expected) => {
    useStore().data.settings = settings
    expect(uiLocale()).toBe(expected)
  })
})
