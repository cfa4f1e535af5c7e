// Per-browser settings: one "appSettings" entry in local storage, read once, written whole.
import { ref, watch } from 'vue'

const ENTRY = 'appSettings'
const defaults = () => ({
  selectedPanelID: 'PanelStatus',
  settingsSelector: 'system',
  deviceSettingsGroups: {},
  lastAckDate: 0,
  lastAlarmDate: 0
})
let cached

function stored () {
  if (!cached) {
    try {
      cached = JSON.parse(window.localStorage.getItem(ENTRY))
    } catch {
      cached = null
    }
    if (!cached || typeof cached !== 'object') cached = defaults()
  }
  return cached
}

export const appSettings = {
  get (key, def) {
    return stored()[key] || def
  },
  set (key, value) {
    stored()[key] = value
    window.localStorage.setItem(ENTRY, JSON.stringify(cached))
    return value
  },
  // A reference whose every change, also inside an object value, is written back.
  link (key, def) {
    const linked = ref(appSettings.get(key, def))
    watch(linked, (value) => appSettings.set(key, value), { deep: true })
    return linked
  }
}
