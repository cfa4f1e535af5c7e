// Shared by the acquisition and driver tests: a fresh store, settings and
// acquisition module per test, the simulated UPS's control file, scheduler
// passes until a condition holds, and scripted drivers.
include('tests/foundation.js');
include('scripts/libs/core/thread.js');
include('scripts/libs/task_scheduler.js');
include('scripts/libs/modules.js');
include('scripts/libs/store.js');
include('scripts/libs/hid_layer.js');

var AcqTest = {
    // The simulated UPS of bin/sim_ups.txt: product "Tavex 2L", serial
    // "SIM-2L1500-0001" (cleaned to SIM2L15000001).
    SIM_UID: '17C4846730',

    folder: function (name) {
        return 'data/' + name;
    },

    // Empty store, empty task list, settings over the package defaults with a
    // user file and a dump of their own; acquisition loaded afresh.
    fresh: function (name, userSettings) {
        // A device stays claimed while open: the last test's units let go
        // first, and its step thread ends at its next look.
        if (typeof Acquisition == 'object' && Acquisition && Acquisition.deviceList) {
            Acquisition.stopping = true;
            for (var uid in Acquisition.deviceList) Acquisition.closeConnection(Acquisition.deviceList[uid]);
        }
        var folder = AcqTest.folder(name);
        File.removeDirectory(folder);
        File.createPath(folder);
        Store.data = {};
        Store.watchers = { ids: {}, pathes: {} };
        TaskScheduler.taskList = {};
        Modules.modules = {};
        var config = merge({ acquisition: { dump: { path: '{appPath}/' + folder + '/status.json' } } }, userSettings || {});
        File.put(folder + '/config.json', JSON.stringify(config));
        Modules.load('Settings', 'scripts/modules/settings.js', { fileName: folder + '/config.json', defaultsFile: 'scripts/config/defaults.json' });
        return Modules.load('Acquisition', 'scripts/modules/acquisition.js');
    },

    settings: function () {
        return Modules.get('Settings');
    },

    userFile: function (name) {
        return JSON.parse(File.get(AcqTest.folder(name) + '/config.json'));
    },

    dumpFile: function (name) {
        return AcqTest.folder(name) + '/status.json';
    },

    // Runs the simulator's control language (usb.h): "mains off", "unplug", ...
    // The line has run when this returns.
    sim: function (line) {
        var file = new File();
        file.open(envp.TARVO_USB_SIM_CONTROL, 'ab');
        file.write(line + '\n');
        file.close();
        USB.runSimulatorControl();
    },

    // Scheduler passes, as the run loop makes them, until done() or the limit
    // (the ceiling of waitFor when not given).
    runUntil: function (done, limitMs) {
        var end = new Date().getTime() + (limitMs === undefined ? WAIT_CEILING : limitMs);
        while (!done()) {
            if (new Date().getTime() > end) return false;
            TaskScheduler.runTaskList();
            System.sleep(50);
        }
        return true;
    },

    // The lines logged while body runs, debug modules left out.
    logs: function (body) {
        return captureLogs(body).filter(function (line) { return line.charAt(0) != '+'; });
    },

    status: function (uid, path) {
        return Store.get(['devices', uid, 'status', path]);
    },

    alarmList: function () {
        var alarms = Store.get('alarms', {}), list = [];
        for (var key in alarms) list.push(key + '=' + alarms[key]);
        return list.sort();
    },

    // The events in the store whose src is src.
    events: function (src) {
        var events = Store.get('events', {}), found = [];
        for (var id in events) if (events[id].src === src) found.push(events[id]);
        return found;
    },

    // A driver that lists records under the uid they carry and answers its
    // steps from a script: steps[state] is a next state, or a function of
    // the record giving one.
    scriptedDriver: function (steps) {
        var driver = { started: [], stopped: [], steps: steps || {} };
        driver.start = function (device, sendData) {
            driver.started.push(device);
            device.sendData = sendData;
            device.config = { type: device.type };
            device.data = { capabilities: { protectionMode: 'local' } };
            if (device.state === undefined) device.state = 'init';
        };
        driver.getData = function (device) {
            var step = driver.steps[device.state];
            return typeof step == 'function' ? step(device) : step || null;
        };
        driver.stop = function (device) {
            driver.stopped.push(device.uid);
            device.state = 'stopped';
            Acquisition.removeDevice(device);
        };
        return driver;
    },

    // A listed record of the scripted driver's type "scripted".
    listed: function (uid, extra) {
        var device = merge({ type: 'scripted', uid: uid }, extra || {});
        return Acquisition.setDevice(device);
    }
};
