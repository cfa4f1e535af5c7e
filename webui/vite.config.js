// Builds the page into the package folder ui/ (ui/index.html and hashed ui/assets/).
import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { quasar, transformAssetUrls } from '@quasar/vite-plugin'

// Every browser the page runs in reads WOFF2, the first source of each font:
// the font packages' WOFF fallbacks would be shipped and never loaded.
const woff2Only = {
  postcssPlugin: 'woff2-only',
  // Once, as Vite's own URL rewriting, which comes after it and emits each file named.
  Once (root) {
    root.walkAtRules('font-face', (rule) => {
      rule.walkDecls('src', (decl) => {
        decl.value = decl.value.split(/,(?![^(]*\))/).filter((source) => !/format\(\s*["']woff["']\s*\)/.test(source)).join(',')
      })
    })
  }
}

export default defineConfig({
  plugins: [vue({ template: { transformAssetUrls } }), quasar()],
  css: { postcss: { plugins: [woff2Only] } },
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
