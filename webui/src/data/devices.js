// The devices as the client store mirrors them: read here, written through agent.js.
import { useStore } from '../stores/store.js'
import { settingValue } from './settings.js'

export function devUID (index) {
  return useStore().data.deviceList[index]
}

// The power source: the setting, or the first device when neither settings tree has it.
export function pwsUID () {
  const uid = settingValue('protection/powerSource')
  return uid === undefined ? devUID(0) : uid
}

export function deviceCap (uid, name, def) {
  return useStore().get(['devices', uid, 'capabilities', name], def)
}

export function deviceValue (uid, path, def) {
  return useStore().get(['devices', uid, 'status', path], def)
}
