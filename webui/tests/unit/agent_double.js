// A stand-in for the agent's request API behind fetch: answers by command and records every request.
import { vi } from 'vitest'

// answer(request) gives the answer text, null for a failed status, or a promise of either.
export function fakeAgent (answer) {
  const requests = []
  const fetch = vi.fn(async (url, options) => {
    const request = JSON.parse(options.body)
    requests.push(request)
    const text = await answer(request)
    return { ok: text !== null, status: text === null ? 500 : 200, text: async () => text }
  })
  vi.stubGlobal('fetch', fetch)
  return { requests, fetch, of: (cmd) => requests.filter((r) => r.cmd === cmd) }
}

// Lets pending promise callbacks (the fake fetch's answers) run.
export async function settle () {
  for (let i = 0; i < 5; i++) await Promise.resolve()
}

// The English label table of the package, as the agent sends it.
export { default as ENGLISH } from '../../../package/scripts/config/i18n/en.json'
