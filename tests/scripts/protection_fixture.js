// What the protection tests share: a fresh store, settings on the package's
// defaults, an acquisition stand-in that records what it is asked, and the
// protection module on a clock the tests step.
include('tests/foundation.js');
include('scripts/libs/core/thread.js');
include('scripts/libs/task_scheduler.js');
include('scripts/libs/modules.js');
include('scripts/libs/store.js');
include('scripts/libs/core/system.js');

var UPS = 'UPS_A';
var PS = 'UPS.PowerSummary.';
var ON_MAINS = {
    'UPS.PowerSummary.PresentStatus.ACPresent': 1,
    'UPS.PowerSummary.PresentStatus.Good': 1,
    'UPS.PowerSummary.RunTimeToEmpty': 3600,
    'UPS.PowerSummary.RemainingCapacity': 100,
    'UPS.PowerSummary.DelayBeforeShutdown': -1
};

// Records the calls protection makes into acquisition.
function FakeAcquisition() {
    this.devices = [];
    this.scanList = {};
    this.calls = [];
    this.events = [];
    this.commands = [];
    this.commandError = undefined;
}

FakeAcquisition.prototype = {
    list: function (uid) {
        var device = { uid: uid, type: 'hid_pdc' };
        this.devices.push(device);
        Settings.set(['acquisition', 'devices', uid], { type: 'hid_pdc' });
        return device;
    },
    getDevice: function (key) {
        if (typeof key == 'number') return this.devices[key] || null;
        for (var i = 0; i < this.devices.length; i++) if (this.devices[i].uid === key) return this.devices[i];
        return null;
    },
    setDevice: function (device) {
        this.calls.push('setDevice ' + device.uid);
        if (!this.getDevice(device.uid)) this.devices.push(device);
        return device;
    },
    removeDevice: function (device) {
        var uid = typeof device == 'string' ? device : device.uid;
        this.calls.push('removeDevice ' + uid);
        for (var i = 0; i < this.devices.length; i++) if (this.devices[i].uid === uid) this.devices.splice(i--, 1);
        Settings.set(['acquisition', 'devices', uid], null);
    },
    sendCommand: function (uid, command) {
        this.commands.push({ uid: uid, command: command });
        if (this.commandError !== undefined) throw this.commandError;
    },
    setEvent: function (src, data) {
        this.events.push({ src: isArray(src) ? src.join('/') : src, data: data });
    },
    dumpData: function () {
        this.calls.push('dumpData');
    }
};

// Alarm keys are picked by acquisition's own locked functions.
(function () {
    var handler = File.eval('scripts/modules/acquisition/data_handler.js')();
    var shared = ['withStoreLock', 'keyAlarms', 'storeAlarms'];
    for (var i = 0; i < shared.length; i++) FakeAcquisition.prototype[shared[i]] = handler[shared[i]];
})();

// A fresh store, settings and acquisition, and protection loaded with the
// given protection settings over the defaults. With a power source, the
// source is listed and configured before protection starts.
function freshProtection(settings, options) {
    options = options || {};
    Store.data = {};
    Store.watchers = { ids: {}, pathes: {} };
    TaskScheduler.taskList = {};
    Modules.forceReload = true;
    global.Settings = Modules.load('Settings', 'scripts/modules/settings.js', { defaultsFile: 'scripts/config/defaults.json' });
    global.Acquisition = new FakeAcquisition();
    if (options.powerSource !== false) {
        Acquisition.list(UPS);
        Settings.set('protection/powerSource', UPS);
    }
    for (var key in settings || {}) Settings.set(['protection', key], settings[key]);
    Modules.forceReload = false;
    // The clock and the action recorder are in place before init runs.
    var protection = File.eval('scripts/modules/protection.js');
    protection.time = 1000000;
    protection.clock = function () { return this.time * 1000; };
    protection.wallClock = protection.clock;
    protection.actions = [];
    if (!options.realActions) protection.action = function (request) { this.actions.push(request); };
    return Modules.set('Protection', protection);
}

// The power source's status and a fresh data delivery at the protection's time.
function deliver(protection, status, uid) {
    uid = uid || UPS;
    Store.set(['devices', uid, 'status'], status);
    Store.set(['devices', uid, 'state'], { updated: protection.clock(), initialized: true });
}

function withStatus(changes) {
    var status = copy(ON_MAINS);
    for (var path in changes) status[path] = changes[path];
    return status;
}

// One check at the given time, after a delivery of the status.
function checkAt(protection, time, status) {
    protection.time = time;
    if (status) deliver(protection, status);
    protection.checkStatus();
    return Store.get('protection/state');
}

function shutdownOf(state) {
    return state.shutdownReason + ' ' + state.shutdownDate + ' ' + state.shutdownDelay;
}

// The alarms of the store as their record texts, in key order.
function alarmRecords() {
    var alarms = Store.get('alarms', {}), keys = [], records = [];
    for (var key in alarms) keys.push(key);
    keys.sort();
    for (var i = 0; i < keys.length; i++) records.push(keys[i] + '=' + alarms[keys[i]]);
    return records;
}
