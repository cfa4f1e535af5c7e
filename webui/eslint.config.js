// Lint settings of the web UI only; the package's ES5 scripts have their own rules.
import js from '@eslint/js'
import vue from 'eslint-plugin-vue'
import vueA11y from 'eslint-plugin-vuejs-accessibility'
import importPlugin from 'eslint-plugin-import'
import globals from 'globals'

export default [
  js.configs.recommended,
  ...vue.configs['flat/recommended'],
  ...vueA11y.configs['flat/recommended'],
  {
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: { ...globals.browser } },
    rules: {
      eqeqeq: 'error',
      'vue/no-v-html': 'off',
      'vue/max-attributes-per-line': 'off',
      'vue/singleline-html-element-content-newline': 'off',
      'vue/multi-word-component-names': 'off',
      // The components carry the system's own names (panel_status, cmp_field).
      'vue/component-definition-name-casing': 'off',
      'vue/attribute-hyphenation': 'off',
      'vue/html-self-closing': ['warn', { html: { void: 'always' } }],
      // The accessibility rules see native elements only: a Quasar control is named
      // by its label prop or an aria-label, both texts from the label tables.
      'vue/no-restricted-syntax': ['error', {
        selector: "VElement[name=/^q-(btn|select|input|toggle|checkbox)$/] > VStartTag" +
          ":not(:has(VAttribute[key.name=/^(aria-)?label$/]))" +
          ":not(:has(VAttribute[key.argument.name=/^(aria-)?label$/]))",
        message: 'A control without a label needs an aria-label from the label tables.'
      }],
      // Quasar's autofocus moves the focus into a dialog as it opens, where it belongs.
      'vuejs-accessibility/no-autofocus': ['error', { ignoreNonDOM: true }]
    }
  },
  // A module never reaches itself through its imports: the page's layers build on one another.
  {
    plugins: { import: importPlugin },
    settings: { 'import/ignore': ['node_modules'], 'import/extensions': ['.js', '.vue'], 'import/parsers': { 'vue-eslint-parser': ['.vue'] } },
    rules: { 'import/no-cycle': ['error', { ignoreExternal: true }] }
  },
  // The panels and their views see the data layer through its index only.
  {
    files: ['src/views/**', 'src/components/**', 'src/pages/**', 'src/layouts/**'],
    rules: {
      'no-restricted-imports': ['error', {
        patterns: [{ regex: '^\\.\\./data/(?!index\\.js$)', message: 'The data layer is reached through data/index.js.' }]
      }]
    }
  },
  {
    files: ['tests/**', 'vite.config.js', 'eslint.config.js'],
    languageOptions: { globals: { ...globals.node } }
  }
]
