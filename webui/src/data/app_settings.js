// Per-browser settings: one local-storage entry per page, read once, written whole.
import { ref, watch } from 'vue'

export function browserEntry (entry, defaults) {
  let cached

  function stored () {
    if (!cached) {
      try {
        cached = JSON.parse(window.localStorage.getItem(entry))
      } catch {
        cached = null
      }
      if (!cached || typeof cached !== 'object') cached = defaults()
    }
    return cached
  }

  const settings = {
    get (key, def) {
      return stored()[key] || def
    },
    set (key, value) {
      stored()[key] = value
      window.localStorage.setItem(entry, JSON.stringify(cached))
      return value
    },
    // A reference whose every change, also inside an object value, is written back.
    link (key, def) {
      const linked = ref(settings.get(key, def))
      watch(linked, (value) => settings.set(key, value), { deep: true })
      return linked
    }
  }
  return settings
}

export const appSettings = browserEntry('appSettings', () => ({
  selectedPanelID: 'PanelStatus',
  settingsSelector: 'system',
  deviceSettingsGroups: {},
  lastAckDate: 0,
  lastAlarmDate: 0
}))
