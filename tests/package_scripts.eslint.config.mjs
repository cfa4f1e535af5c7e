// The scripts the engine runs, as ES5.1 scripts, with every global they
// share named here: a name no file declares and no list below holds is a
// typing error (no-undef). A new global goes into the list of its maker.
import es5 from './es5_syntax.eslint.config.mjs'

const names = (list, access) => Object.fromEntries(list.map((name) => [name, access]))

// Made by the host before any script runs: the native classes and objects,
// the command line and the environment.
const host = names(['System', 'File', 'FileWatch', 'Mutex', 'Socket', 'MQTT', 'USB', 'Widget', 'WebView', 'argv', 'envp'],
  'readonly')

// Declared at the top level of one script and used by the others.
const scripts = names([
  // host/startup_script.js
  'global', 'load', 'include',
  // scripts/libs/utils.js and its parts in scripts/libs/utils/
  'S', 'attachPart', 'binToNum', 'copy', 'dump', 'dumpBin', 'errorText', 'getCallStack', 'getParam', 'getProperty', 'getUniqueID',
  'hasOwn', 'hex', 'isArray', 'isSecretName', 'loggedValue', 'merge', 'numToBin', 'oneLine', 'search', 'SECRET_MASK',
  'toSigned',
  // scripts/libs/source_form.js
  'uneval',
  // scripts/libs/status_values.js
  'sameStatusValue',
  // scripts/libs: the logger, codecs, store, scheduler, thread pool, module registry, labels, HID, HTTP
  '$log', 'Logger', 'LogFile', 'Codecs', 'Store', 'TaskScheduler', 'ThreadPool', 'Modules', 'I18n', 'HidLayer', 'ZarnLayer',
  'HttpClient', 'HttpRequest', 'HttpServer', 'SettingRules',
  // scripts/modules (Settings and L are bound by the role that loads them)
  'Settings', 'L', 'Acquisition', 'Device', 'Protection', 'Display', 'Systray', 'Installer',
  // scripts/run.js, scripts/startup.js and the package writer
  'run', 'stop', 'startup', 'Packager'
], 'writable')

export default [
  ...es5,
  { files: ['**/*.js'], languageOptions: { globals: { ...host, ...scripts } }, rules: { 'no-undef': 'error' } }
]
