// The page's one client store: a mirror of the agent's data sets.
import { defineStore } from 'pinia'
import { getPath, setPath } from '../data/merge.js'

export const useStore = defineStore('store', {
  state: () => ({
    data: {
      labels: {},
      settings: {},
      devices: {},
      deviceList: [],
      alarms: {},
      protection: {},
      connection: undefined,
      system: {}
    },
    // Set once a load sequence has stored its answer; the main page renders from then on.
    loaded: false
  }),
  actions: {
    get (path, def) {
      return getPath(this.data, path, def)
    },
    set (path, value) {
      setPath(this.data, path, value)
    }
  }
})
