// A stand-in for the agent's request API behind fetch: answers by command and records every request.
import { vi } from 'vitest'

// answer(request) gives the answer text, null for a failed status, { status, text }
// for a failed status with a body, or a promise of any of these.
export function fakeAgent (answer) {
  const requests = []
  const fetch = vi.fn(async (url, options) => {
    const request = JSON.parse(options.body)
    requests.push(request)
    const given = await answer(request)
    const { status, text } = given !== null && typeof given === 'object' ? given : { status: given === null ? 500 : 200, text: given }
    return { ok: status === 200, status, text: async () => text }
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
