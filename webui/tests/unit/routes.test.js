import { describe, expect, it } from 'vitest'
import { routeOf } from '../../src/router/routes.js'
import MainLayout from '../../src/layouts/MainLayout.vue'
import DevToolsPage from '../../src/pages/DevToolsPage.vue'

describe('routes', () => {
  it.each([['', MainLayout], ['#/', MainLayout], ['#/dev', DevToolsPage], ['#/nothing', MainLayout], ['#/dev/more', MainLayout]])(
    'hash %j', (hash, page) => {
      expect(routeOf(hash).component).toBe(page)
    })
})
