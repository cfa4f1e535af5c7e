// The UPS shut-off control and device settings writes against two simulated
// UPS units, in a run of its own (tests/CMakeLists.txt) with a transfer
// log: the compact unit (no DelayBeforeReboot, an outlet group without
// StartupTimer) and the standard one (reboot delays everywhere, StartupTimer
// 3 s on outlet group 2). The simulated clock stands still unless advanced.
include('tests/device_helpers.js');

var PS = 'UPS.PowerSummary.', OUTLET2 = 'UPS.OutletSystem.Outlet[2].';
var COMPACT = 0, STANDARD = 1;

var ShutoffSim = {
    log: envp.TARVO_USB_SIM_LOG,

    // Both units listed through acquisition, each read once up to its
    // summary step (which builds its descriptor).
    start: function (name) {
        DevTest.fresh(name);
        Acquisition.scan({ modes: 'USB', force: true });
        var devices = [Acquisition.getDevice(COMPACT), Acquisition.getDevice(STANDARD)];
        for (var k = 0; k < devices.length; k++) {
            ShutoffSim.stopCountdowns(devices[k], k);
            while (devices[k].state != 'summary') devices[k].state = devices[k].driver.getData(devices[k]).state;
        }
        return devices;
    },

    // The units live as long as the process: every delay an earlier test
    // set goes back to -1, and the mains is on.
    stopCountdowns: function (device, n) {
        ShutoffSim.sim('mains on', n);
        for (var path in device.objectList)
            if (/\.DelayBefore(Shutdown|Startup|Reboot)$/.test(path)) ShutoffSim.sim('set ' + path + ' -1', n);
    },

    lines: function () {
        var text = File.exist(ShutoffSim.log) ? File.get(ShutoffSim.log) : '';
        return text ? text.replace(/\n$/, '').split('\n') : [];
    },

    // The SET_REPORTs sent while body runs, decoded with the device's own
    // report layout as "path=value", in order. Reports go whole, so each
    // names the elements it changes against the GET_REPORT that read it.
    setReports: function (device, body) {
        var before = ShutoffSim.lines().length;
        body();
        var found = [], lines = ShutoffSim.lines().slice(before), read = {};
        for (var k = 0; k < lines.length; k++) {
            var got = /control A1 01 (\S+) \S+ \S+ \S+ error=0 out=\S* in=(\S*)/.exec(lines[k]);
            if (got) read[got[1]] = ShutoffSim.bytes(got[2]);
            var f = /control \S+ 09 (\S+) \S+ \S+ \S+ error=\d+ out=(\S*)/.exec(lines[k]);
            if (f) found = found.concat(ShutoffSim.changes(device, f[1], read[f[1]] || '', ShutoffSim.bytes(f[2])));
        }
        return found;
    },

    bytes: function (hexBytes) {
        var out = '';
        for (var p = 0; p < hexBytes.length; p += 2) out += String.fromCharCode(parseInt(hexBytes.substr(p, 2), 16));
        return out;
    },

    changes: function (device, value, before, sent) {
        var list = device.reportList['F' + String.leftPad(parseInt(value, 16) & 0xFF, 3, '0')], out = [];
        for (var k = 0; k < list.length; k++) {
            var e = list[k], layer = device.hidLayer;
            if (e.path && layer.extract(sent, e, 0) !== layer.extract(before, e, 0)) out.push(e.path + '=' + layer.extract(sent, e, 0));
        }
        return out;
    },

    sim: function (line, n) {
        AcqTest.sim(n + ':' + line);
    },

    shutoff: function (device, loadSegment, shutdownDuration, reason) {
        Acquisition.sendCommand(device.uid, {
            action: 'shutoffControl', reason: reason,
            config: { loadSegment: loadSegment, shutdownDuration: shutdownDuration, shutdownTimer: -1 }
        });
    },

    restartTask: function (n) {
        return TaskScheduler.taskList['HidPdc.restartOutlet[' + n + ']'];
    },

    // One run of the restart task as "acPresent/outlet delay it checked |
    // writes | errors"; the HID layer's read sessions are numbered by the
    // millisecond, so each run starts in a new one.
    runRestartTask: function (device, n) {
        var start = new Date().getTime();
        while (new Date().getTime() <= start) System.sleep(1);
        var sets, lines = captureLogs(function () {
            sets = ShutoffSim.setReports(device, function () { TaskScheduler.runTask(ShutoffSim.restartTask(n)); });
        });
        var checked = 'not checked', errors = [];
        for (var k = 0; k < lines.length; k++) {
            var f = /Check restart condition acPresent = (\S+) \/ outletDelayBeforeShutdown = (\S+)$/.exec(lines[k]);
            if (f) checked = f[1] + '/' + f[2];
            if (/Error/.test(lines[k])) errors.push(lines[k]);
        }
        return [checked, sets.join() || '-', errors.join() || '-'].join(' | ');
    }
};

test('shut-off: the main output gets the delays of its reason, in order', function () {
    var devices = ShutoffSim.start('shutoff_main');
    var cases = [
        // unit, reason, loadSegment, shutdownDuration, SET_REPORTs
        [STANDARD, 'shutdownTimer', 1, 60, PS + 'DelayBeforeReboot=60'],
        [COMPACT, 'shutdownTimer', 1, 60, PS + 'DelayBeforeShutdown=60,' + PS + 'DelayBeforeStartup=70'],
        // Someone else's countdown runs in the UPS: no restart is added to it.
        [STANDARD, 'mainDelayBeforeShutdown', 1, 60, PS + 'DelayBeforeShutdown=60'],
        [COMPACT, 'outletDelayBeforeShutdown', 1, 60, PS + 'DelayBeforeShutdown=60'],
        [COMPACT, 'DelayBeforeShutdown', 1, 60, PS + 'DelayBeforeShutdown=60,' + PS + 'DelayBeforeStartup=70'],
        // Settings that come as texts are numbers before the restart margin is added.
        [COMPACT, 'runTimeToEmptyLimit', '1', '90', PS + 'DelayBeforeShutdown=90,' + PS + 'DelayBeforeStartup=100'],
        [STANDARD, 'runTimeToEmptyLimit', '1', '90', PS + 'DelayBeforeReboot=90'],
        // Nothing usable: no delay at all rather than one of 0.
        [COMPACT, 'shutdownTimer', 1, 'soon', ''],
        [COMPACT, 'shutdownTimer', 1, '', ''],
        [COMPACT, 'shutdownTimer', 1, null, ''],
        [COMPACT, 'shutdownTimer', 0, 60, '']
    ];
    for (var k = 0; k < cases.length; k++) {
        var c = cases[k], device = devices[c[0]];
        ShutoffSim.stopCountdowns(device, c[0]);
        var sets = ShutoffSim.setReports(device, function () { ShutoffSim.shutoff(device, c[2], c[3], c[1]); });
        assertEqual(sets.join(), c[4], device.uid + ' ' + c.slice(1, 4).join('/'));
    }
    var lines = captureLogs(function () { ShutoffSim.shutoff(devices[COMPACT], 1, 60, 'mainDelayBeforeShutdown'); });
    assertTrue(lines.indexOf('HidPdc|Shutoff control for load segment #1 - autoRestart = false') >= 0, 'autoRestart logged');
    assertEqual(lines[0].indexOf("HidPdc|Send command to device '" + devices[COMPACT].uid + "': {"), 0, 'command logged first');
    assertEqual(ShutoffSim.restartTask(1), undefined, 'no restart task for the main output');
});

test('shut-off: an outlet group gets its delay and a restart task', function () {
    var devices = ShutoffSim.start('shutoff_outlet');
    var cases = [
        [STANDARD, 2, 60, OUTLET2 + 'DelayBeforeReboot=60', 70000],
        [STANDARD, 3, '120', 'UPS.OutletSystem.Outlet[3].DelayBeforeReboot=120', 130000],
        [COMPACT, 2, 60, OUTLET2 + 'DelayBeforeShutdown=60', 70000],
        // A group the unit lacks: no write, though the task is set all the same.
        [COMPACT, 3, 60, '', 70000]
    ];
    for (var k = 0; k < cases.length; k++) {
        var c = cases[k], device = devices[c[0]], before = TaskScheduler.now();
        var sets = ShutoffSim.setReports(device, function () { ShutoffSim.shutoff(device, c[1], c[2], 'shutdownTimer'); });
        var after = TaskScheduler.now(), task = ShutoffSim.restartTask(c[1]);
        assertEqual(sets.join(), c[3], device.uid + ' segment ' + c[1]);
        assertTrue(task.date >= before + c[4] && task.date <= after + c[4], 'first run ' + c[4] + ' ms later: ' + (task.date - before));
        assertEqual(task.interval, 5000, 'then every 5 s');
    }
});

test('shut-off: the outlet restarts only when its countdown is over, the mains is back and the UPS is not shutting down', function () {
    var devices = ShutoffSim.start('shutoff_restart'), device = devices[COMPACT];
    ShutoffSim.shutoff(device, 2, 60, 'shutdownTimer');
    var steps = [
        // simulator commands, then what one run of the task does
        [[], '1/60 | - | -', 'the outlet still counts down'],
        [['mains off', 'advance 61'], '0/-1 | - | -', 'on battery'],
        [['mains on', 'set ' + PS + 'DelayBeforeShutdown 30'], 'not checked | - | -', 'the whole UPS counts down'],
        // Without a StartupTimer the outlet restarts at once.
        [['advance 31'], '1/-1 | ' + OUTLET2 + 'DelayBeforeStartup=0 | -', 'mains back, no countdown']
    ];
    for (var k = 0; k < steps.length; k++) {
        for (var c = 0; c < steps[k][0].length; c++) ShutoffSim.sim(steps[k][0][c], COMPACT);
        assertTrue(ShutoffSim.restartTask(2) !== undefined, steps[k][2] + ': the task is still there');
        assertEqual(ShutoffSim.runRestartTask(device, 2), steps[k][1], steps[k][2]);
    }
    assertEqual(ShutoffSim.restartTask(2), undefined, 'the task is removed once the outlet restarts');

    // The standard unit's outlet reboots by itself; its restart delay is its StartupTimer.
    var standard = devices[STANDARD];
    ShutoffSim.shutoff(standard, 2, 60, 'shutdownTimer');
    assertEqual(ShutoffSim.runRestartTask(standard, 2), '1/-1 | ' + OUTLET2 + 'DelayBeforeStartup=3 | -', 'StartupTimer as the delay');
});

test('shut-off: a write the UPS does not take is an error naming the path; a failed transfer propagates', function () {
    var devices = ShutoffSim.start('shutoff_failures'), device = devices[COMPACT];
    // Beyond the 16-bit field: the UPS reads it as negative and keeps no countdown.
    var lines = captureLogs(function () { ShutoffSim.shutoff(device, 1, 40000, 'shutdownTimer'); });
    assertTrue(lines.indexOf("HidPdc|Error: Setting '" + PS + "DelayBeforeShutdown' = 40000 failed on device '" + device.uid +
        "': read back -1") >= 0, 'logged: ' + lines.join(' / '));

    ShutoffSim.sim('stall F018', COMPACT);
    try {
        assertThrows(function () { ShutoffSim.shutoff(device, 1, 60, 'shutdownTimer'); },
            function (e) { return /^Unable to send request to device/.test(e); }, 'the HID error leaves sendCommand');
    } finally {
        ShutoffSim.sim('clear', COMPACT);
    }

    var bare = { uid: 'NOLAYER' };
    lines = captureLogs(function () { device.driver.sendCommand(bare, { action: 'shutoffControl' }); });
    assertEqual(lines[1], 'HidPdc|Error: Unable to send command: {"action": "shutoffControl"} -> HidLayer is not defined', 'no HID layer');
});

test('shut-off: "set" writes a list in order, or one path, skipping objects the UPS lacks', function () {
    var devices = ShutoffSim.start('shutoff_set'), device = devices[STANDARD];
    var list = {};
    list[PS + 'RemainingTimeLimit'] = 240;
    list[PS + 'NoSuchObject'] = 1;
    list[PS + 'RemainingCapacityLimit'] = 30;
    var sets = ShutoffSim.setReports(device, function () { Acquisition.sendCommand(device.uid, { action: 'set', list: list }); });
    assertEqual(sets.join(), PS + 'RemainingTimeLimit=240,' + PS + 'RemainingCapacityLimit=30', 'the list in order');
    sets = ShutoffSim.setReports(device, function () {
        Acquisition.sendCommand(device.uid, { action: 'set', path: PS + 'RestartLevel', value: 40 });
        Acquisition.sendCommand(device.uid, { action: 'set', path: PS + 'RestartLevel' });
    });
    assertEqual(sets.join(), PS + 'RestartLevel=40', 'one path with its value; none without a value');
});

test('Device.set on the UPS: refused values never reach it; accepted ones are read back into the store', function () {
    var devices = ShutoffSim.start('device_set_sim'), device = devices[STANDARD];
    assertEqual(AcqTest.status(device.uid, 'System.Name'), 'Tavex 2L 1500', 'descriptor built from the summary step');
    var refused = [
        [PS + 'Test', 1, 'an object the descriptor lacks'],
        [PS + 'RemainingCapacityLimitSetting', 110, 'above max'],
        [PS + 'DelayBeforeShutdown', '', 'a blank delay'],
        [PS + 'DelayBeforeShutdown', 40000, 'a delay beyond the element'],
        ['UPS.PowerConverter.Output.VoltageTransferRange', 5, 'no such range']
    ];
    for (var k = 0; k < refused.length; k++) {
        var c = refused[k], result;
        var sets = ShutoffSim.setReports(device, function () { result = Device.set({ uid: device.uid, path: c[0], value: c[1] }); });
        assertEqual(result, false, c[2]);
        assertEqual(sets.join(), '', c[2] + ': nothing reaches the UPS');
    }
    sets = ShutoffSim.setReports(device, function () {
        result = Device.set({ uid: device.uid, path: 'UPS.PowerConverter.Output.VoltageTransferRange', value: '2' });
    });
    assertEqual(result, true, 'range written');
    assertEqual(sets.join(), 'UPS.PowerConverter.Output.LowVoltageTransfer=161,UPS.PowerConverter.Output.HighVoltageTransfer=284',
        'low, then high');
    assertEqual(AcqTest.status(device.uid, 'UPS.PowerConverter.Output.VoltageTransferRange'), 2, 'the range the UPS now has');
    sets = ShutoffSim.setReports(device, function () {
        result = Device.set({ uid: device.uid, path: PS + 'RemainingCapacityLimitSetting', value: 30 });
    });
    assertEqual(sets.join() + '|' + result + '|' + AcqTest.status(device.uid, PS + 'RemainingCapacityLimitSetting'),
        PS + 'RemainingCapacityLimitSetting=30|true|30', 'a limit written and read back');
});
