// Mounts the page on #app with the client store and Quasar (Notify, Material Icons).
import { createApp } from 'vue'
import { createPinia } from 'pinia'
import { Quasar, Notify } from 'quasar'
import iconSet from 'quasar/icon-set/material-icons'
import '@quasar/extras/material-icons/material-icons.css'
import 'quasar/dist/quasar.css'
import '@fontsource/open-sans/400.css'
import '@fontsource/open-sans/700.css'
import './css/app.css'
import App from './App.vue'

createApp(App)
  .use(createPinia())
  .use(Quasar, {
    plugins: { Notify },
    iconSet,
    config: { brand: { primary: '#007BC1', secondary: '#004B9E' } }
  })
  .mount('#app')
