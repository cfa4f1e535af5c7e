// Parses the scripts the engine runs as ES5.1 scripts; no rule beyond the syntax.
export default [{ files: ['**/*.js'], languageOptions: { ecmaVersion: 5, sourceType: 'script' } }]
