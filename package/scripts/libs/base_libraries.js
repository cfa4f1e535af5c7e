// The libraries the agent and its tray both stand on, in the order they
// load: threads, sockets, the scheduler, JSON, the modules, the store and
// the labels, enough to load the settings.
include('scripts/libs/core/thread.js');
include('scripts/libs/core/socket.js');
include('scripts/libs/task_scheduler.js');
include('scripts/libs/json.js');
include('scripts/libs/modules.js');
include('scripts/libs/store.js');
include('scripts/libs/i18n.js');
