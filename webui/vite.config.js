// Builds the page into the package folder ui/ (ui/index.html and hashed ui/assets/).
import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { quasar, transformAssetUrls } from '@quasar/vite-plugin'

export default defineConfig({
  plugins: [vue({ template: { transformAssetUrls } }), quasar()],
  build: {
    outDir: fileURLToPath(new URL('../package/ui', import.meta.url)),
    emptyOutDir: true,
    // Pictures and fonts stay files of their own, as the package lists them.
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 1024
  },
  test: {
    environment: 'jsdom',
    include: ['tests/unit/**/*.test.js']
  }
})
