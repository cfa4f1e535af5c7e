// The start of a test's own start-up script: the foundation and the
// settings module on data/config.json, with no task scheduler (every set
// saves at once).
include('scripts/libs/utils.js');
include('scripts/libs/logger.js');
include('scripts/libs/core/system.js');
include('scripts/libs/core/file.js');
include('scripts/libs/modules.js');
var settings = Modules.load('Settings', 'scripts/modules/settings.js',
    { fileName: 'data/config.json', defaultsFile: 'scripts/config/defaults.json' });
