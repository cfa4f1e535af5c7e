// Hash routes: the part of the address after "#" picks the page; the catch-all stays last.
import MainLayout from '../layouts/MainLayout.vue'
import DevToolsPage from '../pages/DevToolsPage.vue'

export const routes = [
  { path: '/dev', component: DevToolsPage },
  { path: '*', component: MainLayout }
]

export function routeOf (hash) {
  const path = String(hash || '').replace(/^#/, '')
  return routes.find((route) => route.path === path || route.path === '*')
}
