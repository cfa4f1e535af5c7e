// The device list, drivers, scans and the tick, on scripted drivers: list
// order, refresh, removal, a clean stop, steps on pool threads, failed
// steps, and the scan rules.
include('tests/acquisition_helpers.js');

var NO_USB = { acquisition: { scan: { usb: false } } };

function freshScripted(name, steps) {
    AcqTest.fresh(name, NO_USB);
    var driver = AcqTest.scriptedDriver(steps);
    Acquisition.loadDriver('scripted', driver);
    return driver;
}

// A HID layer stand-in that records when it is closed.
function fakeLayer(device, closes) {
    device.connected = true;
    device.hidLayer = { close: function () { closes.push(Acquisition.getDevice(device.uid) === device); device.connected = false; } };
    return device;
}

// Ticks until the step thread is done (or the limit).
function tickAndWait(device) {
    Acquisition.getData();
    assertTrue(AcqTest.runUntil(function () { return !device.stepsTask && !device.task; }), 'the step ends');
}

test('devices: the list keeps insertion order whatever the uids look like', function () {
    var driver = freshScripted('dev_order');
    AcqTest.listed('ZZZZZZZZZZ');
    AcqTest.listed('1234567890');
    AcqTest.listed('ABCDEF0123');
    assertEqual(Object.keys(Acquisition.deviceList)[0], '1234567890', 'the engine lists index-like keys first');
    assertEqual(Acquisition.getDevice(0).uid, 'ZZZZZZZZZZ', 'the first listed device');
    assertEqual(Acquisition.getDevice(2).uid, 'ABCDEF0123');
    assertEqual(Acquisition.getDevice('1234567890').uid, '1234567890');
    assertEqual(Acquisition.getDevice(3), undefined);
    Acquisition.removeDevice('ZZZZZZZZZZ');
    assertEqual(Acquisition.getDevice(0).uid, '1234567890', 'the next one moves up');
    Acquisition.stop();
    assertEqual(driver.stopped.join(), '1234567890,ABCDEF0123', 'stopped in list order');
});

test('devices: adding stores uid, state, capabilities and the settings entry; a refresh keeps the listed record', function () {
    freshScripted('dev_refresh');
    var logs = AcqTest.logs(function () { AcqTest.listed('UPS1'); });
    assertEqual(logs[0], "Acquisition|Add device 'UPS1'");
    var stored = Store.get(['devices', 'UPS1']);
    assertEqual(JSON.stringify(stored), '{"uid":"UPS1","state":{"updated":false,"initialized":false},' +
        '"capabilities":{"protectionMode":"local"}}');
    assertEqual(JSON.stringify(AcqTest.userFile('dev_refresh').acquisition.devices), '{"UPS1":{"type":"scripted"}}');
    assertEqual(AcqTest.events('devices/UPS1/capabilities').length, 1, 'the capabilities event');
    assertEqual(AcqTest.events('system').length, 1, 'the reset event');

    var closes = [], again = fakeLayer({ type: 'scripted', uid: 'UPS1' }, closes);
    Store.set(['devices', 'UPS1', 'state', 'initialized'], true);
    var listed = Acquisition.setDevice(again);
    assertEqual(listed, Acquisition.getDevice(0), 'the listed record answers');
    assertTrue(listed !== again);
    assertEqual(Acquisition.listedUids().join(), 'UPS1', 'not listed twice');
    assertEqual(closes.join(), 'false', 'the second record closed its connection');
    assertEqual(Store.get(['devices', 'UPS1', 'state', 'initialized']), false, 'initialized again from the start');

    Store.set(['devices', 'UPS1', 'capabilities', 'outletControl'], true);
    assertEqual(listed.data.capabilities.outletControl, true, 'a capability change reaches the record');
});

test('devices: removal closes the connection first, then drops list, settings and store entries', function () {
    freshScripted('dev_remove');
    var closes = [], device = fakeLayer(AcqTest.listed('UPS1'), closes);
    Store.set('events', null);
    var logs = AcqTest.logs(function () { Acquisition.removeDevice('UPS1'); });
    assertEqual(closes.join(), 'true', 'closed while still listed');
    assertEqual(logs.slice(0, 2).join('\n'), "Acquisition|Remove device 'UPS1'...\nSettings|Set [acquisition/devices/UPS1] = null");
    assertEqual(Acquisition.listedUids().length, 0);
    assertEqual(Store.get(['devices', 'UPS1']), undefined);
    assertEqual(JSON.stringify(AcqTest.userFile('dev_remove').acquisition.devices || {}), '{}');
    assertEqual(JSON.stringify(AcqTest.events('system')[0].data), '{"cmd":"reset","delay":1000}');
    assertEqual(AcqTest.logs(function () { Acquisition.removeDevice(device); }).length, 0, 'a second removal does nothing');
});

test('devices: a clean stop closes and drops the devices but keeps their settings entries', function () {
    freshScripted('dev_stop');
    var closes = [];
    fakeLayer(AcqTest.listed('UPS1'), closes);
    AcqTest.listed('UPS2');
    Acquisition.start();
    var logs = AcqTest.logs(function () { Acquisition.stop(); });
    assertEqual(logs[0], 'Acquisition|Stopping Acquisition module...');
    assertTrue(logs.indexOf("Acquisition|Stopping device 'UPS2' acquisition...") >= 0, logs.join('\n'));
    assertEqual(closes.join(), 'true', 'connection closed');
    assertEqual(Acquisition.listedUids().length, 0);
    assertEqual(Object.keys(AcqTest.userFile('dev_stop').acquisition.devices).join(), 'UPS1,UPS2',
        'the device list survives, so the stop reads as no loss of the UPS');
    assertEqual(JSON.stringify(Acquisition.setting('acquisition/devices')), '{"UPS1":{"type":"scripted"},"UPS2":{"type":"scripted"}}');
    assertEqual(TaskScheduler.taskList['Acquisition.getData'] || TaskScheduler.taskList['Acquisition.autoScan.usb'], undefined);
});

test('tick: steps run on pool threads one at a time; a delay pends, no delay steps at once', function () {
    var running = 0, most = 0, fullSteps = 0;
    var driver = freshScripted('tick_steps', {
        init: { state: 'full', msDelay: 0 },
        full: function () {
            fullSteps++;
            running++;
            most = Math.max(most, running);
            System.sleep(200);
            running--;
            // No pass however slow outlasts it: the test ends it itself.
            return { state: 'summary', msDelay: 60000 };
        },
        summary: { state: 'summary', msDelay: 60000 }
    });
    var device = AcqTest.listed('UPS1');
    tickAndWait(device);
    assertEqual(fullSteps + ' ' + device.state, '1 pending', 'no delay: the next step at once, without a tick');
    Acquisition.getData();
    Acquisition.getData();
    assertTrue(AcqTest.runUntil(function () { Acquisition.getData(); return device.state == 'pending'; }));
    assertEqual(most, 1, 'never two steps of one device at once');
    assertEqual(fullSteps, 1);
    var wait = device.transition.date - TaskScheduler.now();
    assertEqual(device.transition.state, 'summary');
    assertTrue(wait > 30000 && wait <= 60000, 'pending for the asked delay: ' + wait);
    Acquisition.getData();
    assertEqual(device.state, 'pending', 'not before its date');
    device.transition.date = 0;
    Acquisition.getData();
    assertTrue(!!device.stepsTask, 'due: the step thread starts');
    assertTrue(AcqTest.runUntil(function () { return !device.stepsTask && !device.task && device.state == 'pending'; }));
    assertEqual(device.transition.state, 'summary');
    assertEqual(driver.stopped.length, 0);
});

test('tick: it comes when a new device is listed, and at the first whole second a step\'s delay is over by, not every second', function () {
    var summaries = 0;
    // Delays longer than a step thread waits for.
    freshScripted('tick_due', {
        init: { state: 'summary', msDelay: 4000 },
        summary: function () { summaries++; return { state: 'summary', msDelay: 4000 }; }
    });
    Acquisition.start();
    var tick = TaskScheduler.taskList['Acquisition.getData'];
    TaskScheduler.runTaskList();
    assertTrue(tick.date - TaskScheduler.now() > 30000, 'nothing due: the tick is a long way off');
    var device = AcqTest.listed('UPS1');
    assertTrue(tick.date <= TaskScheduler.now(), 'a new device: at once');
    assertTrue(AcqTest.runUntil(function () { return device.state == 'pending'; }), 'the first step ends');
    var late = tick.date - device.transition.date;
    assertTrue(tick.date % 1000 === 0 && late >= 0 && late < 1000, 'then at the next whole second: ' + late + ' ms after the delay');
    // Before the tick's own period (60 s) would bring it.
    assertTrue(AcqTest.runUntil(function () { return summaries > 0; }, 30000), 'and it comes');
    Acquisition.stop();
});

test('tick: steps whose delays end within one second start at the same tick', function () {
    var started = [];
    freshScripted('tick_beat', {
        init: { state: 'summary', msDelay: 60000 },
        summary: function (device) { started.push({ uid: device.uid, at: TaskScheduler.now() }); return { state: 'summary', msDelay: 60000 }; }
    });
    Acquisition.start();
    var first = AcqTest.listed('UPS1'), second = AcqTest.listed('UPS2');
    assertTrue(AcqTest.runUntil(function () { return first.state == 'pending' && second.state == 'pending' && !first.task && !second.task; }));
    var second0 = (Math.floor(TaskScheduler.now() / 1000) + 2) * 1000;
    first.transition.date = second0 + 100;
    second.transition.date = second0 + 900;
    Acquisition.getData();
    var beat = second0 + 1000;
    assertEqual(TaskScheduler.taskList['Acquisition.getData'].date, beat, 'the soonest delay, put off to the next whole second');
    assertTrue(AcqTest.runUntil(function () { return started.length == 2; }, 5000), 'both start');
    for (var i = 0; i < started.length; i++) assertTrue(started[i].at >= beat, started[i].uid + ' not before the tick');
    Acquisition.stop();
});

test('steps: a step due soon waits on the step thread, to the first whole second, without the tick; a change the driver sees ends the wait', function () {
    var runs = [], changes = 0;
    var driver = freshScripted('step_thread', {
        init: { state: 'summary', msDelay: 2000 },
        summary: function (device) {
            runs.push({ at: TaskScheduler.now(), task: device.task });
            return { state: 'summary', msDelay: 2000 };
        }
    });
    driver.awaitChange = function (device, ms) {
        for (var until = TaskScheduler.now() + ms; TaskScheduler.now() < until; System.sleep(10)) {
            if (changes) {
                changes--;
                return true;
            }
        }
        return false;
    };
    Acquisition.start();
    var device = AcqTest.listed('UPS1');
    assertTrue(AcqTest.runUntil(function () { return runs.length == 2; }), 'two summary steps');
    var tick = TaskScheduler.taskList['Acquisition.getData'];
    var steps = runs[0].task;
    assertTrue(steps && runs[1].task === steps, 'one task, on one thread, all along');
    var apart = runs[1].at - runs[0].at;
    assertTrue(apart >= 2000 && apart < 3500, 'the asked delay, to the whole second: ' + apart);
    assertTrue(device.state == 'pending' && tick.date - TaskScheduler.now() > 30000, 'the tick stays a long way off');

    // As the loop sleeps until the tick.
    TaskScheduler.waitingUntil = tick.date;
    TaskScheduler.woken = false;
    var woken = TaskScheduler.now();
    changes = 1;
    assertTrue(AcqTest.runUntil(function () { return runs.length == 3; }, 1500), 'the change brings the next step at once');
    assertTrue(runs[2].at - woken < 1000 && runs[2].task === steps, 'on the same thread: ' + (runs[2].at - woken));
    assertEqual(TaskScheduler.woken, false, 'the run loop is not woken');
    TaskScheduler.waitingUntil = Infinity;
    Acquisition.stop();
});

test('steps: each device steps on its own thread, so a slow step never holds up another device\'s steps', function () {
    var fast = [], slowSteps = 0;
    freshScripted('step_independent', {
        init: { state: 'summary', msDelay: 0 },
        summary: function (device) {
            if (device.uid == 'SLOW') {
                slowSteps++;
                System.sleep(4000);
            } else {
                fast.push(new Date().getTime());
            }
            return { state: 'summary', msDelay: 1000 };
        }
    });
    Acquisition.start();
    AcqTest.listed('SLOW');
    AcqTest.listed('FAST');
    assertTrue(AcqTest.runUntil(function () { return slowSteps == 1 && fast.length >= 3; }, 3900),
        'the fast device steps on while the slow one\'s step runs: ' + fast.length + ' steps');
    for (var i = 1; i < fast.length; i++) assertTrue(fast[i] - fast[i - 1] < 2500, 'on its period: ' + (fast[i] - fast[i - 1]));
    Acquisition.stop();
});

test('tick: a step that throws goes through reset instead of staying marked as running', function () {
    var resets = 0;
    freshScripted('tick_throw', {
        summary: function () { throw new Error('data handler broke'); },
        reset: function () { resets++; return { state: 'init', msDelay: 1000 }; }
    });
    var device = AcqTest.listed('UPS1', { state: 'summary' });
    device.state = 'summary';
    var before = TaskScheduler.now();
    assertThrows(function () { Acquisition.stepListed(device); }, function (e) { return e.message == 'data handler broke'; });
    assertEqual(device.state + ' ' + device.transition.state + ' ' + device.task, 'pending reset null');
    var wait = device.transition.date - before;
    assertTrue(wait >= 1000 && wait <= 1000 + (TaskScheduler.now() - before), 'after 1000 ms: ' + wait);

    device.transition.date = 0;
    var logs = AcqTest.logs(function () {
        device.state = 'summary';
        delete device.transition;
        tickAndWait(device);
    });
    assertTrue(logs.join('\n').indexOf("TaskScheduler|Error on task: 'Acquisition.driver.getData('UPS1', 'summary')' -> data handler broke") >= 0,
        'the scheduler logs it: ' + logs.join('\n'));
    assertEqual(device.transition.state, 'reset');
    device.transition.date = 0;
    tickAndWait(device);
    assertEqual(resets, 1, 'and the reset step runs');
});

test('tick: a step that gives nothing or "stopped" stops the device through its driver', function () {
    var driver = freshScripted('tick_stop', { init: null, summary: { state: 'stopped', msDelay: 1000 } });
    var first = AcqTest.listed('UPS1'), second = AcqTest.listed('UPS2');
    second.state = 'summary';
    tickAndWait(first);
    AcqTest.runUntil(function () { return !second.task; });
    assertEqual(driver.stopped.sort().join(), 'UPS1,UPS2');
    assertEqual(Acquisition.listedUids().length, 0, 'both removed');
    assertEqual(first.state + ' ' + first.task, 'stopped null');
});

test('scan: nothing without modes; while a UPS is listed only a forced scan enumerates', function () {
    AcqTest.fresh('scan_rules');
    var enumerations = 0;
    Acquisition.protocolLinks.USB = { enumerate: function () { enumerations++; return []; } };
    Acquisition.loadDriver('hid_pdc', AcqTest.scriptedDriver());
    assertEqual(Acquisition.scan(), Acquisition.scanList, 'the scan list');
    Acquisition.scan({ modes: 'NET' });
    assertEqual(enumerations, 0, 'no USB scan');
    Acquisition.scan({ modes: 'USB' });
    assertEqual(enumerations, 1, 'no UPS listed yet');
    AcqTest.listed('UPS1', { type: 'hid_pdc' });
    Acquisition.scan({ modes: 'USB' });
    assertEqual(enumerations, 1, 'a UPS is listed');
    Acquisition.scan({ modes: 'NET,USB', force: true });
    assertEqual(enumerations, 2, 'forced');
    AcqTest.settings().set('acquisition/scan/usb', false);
    Acquisition.scan({ modes: 'USB', force: true });
    assertEqual(enumerations, 2, 'USB scans switched off');
});

test('scan: the periodic scan does not come while a UPS is listed, and comes a period after the last one is removed', function () {
    AcqTest.fresh('scan_period');
    var enumerations = 0;
    Acquisition.protocolLinks.USB = { enumerate: function () { enumerations++; return []; } };
    Acquisition.loadDriver('hid_pdc', AcqTest.scriptedDriver({ init: { state: 'summary', msDelay: 60000 } }));
    Acquisition.start();
    var scan = TaskScheduler.taskList['Acquisition.autoScan.usb'];
    TaskScheduler.runTaskList();
    assertEqual(enumerations, 1, 'the first scan at once');
    assertTrue(scan.date - TaskScheduler.now() <= 5000, 'the next one within its period');
    var ups = AcqTest.listed('UPS1', { type: 'hid_pdc' });
    AcqTest.listed('UPS2', { type: 'hid_pdc' });
    scan.date = 0;
    TaskScheduler.runTaskList();
    assertEqual(enumerations + ' ' + scan.date, '1 Infinity', 'a UPS listed: put off until one is removed');
    Acquisition.removeDevice(ups);
    assertEqual(scan.date, Infinity, 'another UPS is still listed');
    Acquisition.removeDevice('UPS2');
    var wait = scan.date - TaskScheduler.now();
    assertTrue(wait > 4000 && wait <= 5000, 'the last one gone: due after the period, ' + wait + ' ms');
    scan.date = 0;
    TaskScheduler.runTaskList();
    assertEqual(enumerations, 2, 'and it looks again');
    Acquisition.stop();
});

test('drivers: missing, path-like, failing and uid-less drivers list nothing', function () {
    freshScripted('drv_load');
    var logs = AcqTest.logs(function () {
        assertEqual(Acquisition.loadDriver('nosuch'), undefined);
        assertEqual(Acquisition.loadDriver('nosuch'), undefined);
        assertEqual(Acquisition.loadDriver('../modules/settings'), undefined);
    });
    assertEqual(logs.join('\n'), 'Acquisition|Load driver: scripts/modules/drivers/nosuch.js\n' +
        'Acquisition|Load driver: scripts/modules/drivers/nosuch.js', 'tried again each time; a path is never loaded');

    Acquisition.loadDriver('broken', { start: function () { throw new Error('no USB'); } });
    Acquisition.loadDriver('anonymous', { start: function () {} });
    var cases = [
        ['nosuch', "Acquisition|Error: Device has no driver defined: '{\"type\": \"nosuch\"}'"],
        ['broken', "Acquisition|Error: Acquisition.setDevice '"],
        ['anonymous', "Acquisition|Error: Device UID not defined: '"]
    ];
    for (var k = 0; k < cases.length; k++) {
        var result;
        logs = AcqTest.logs(function () { result = Acquisition.setDevice({ type: cases[k][0] }); });
        assertEqual(result, null, cases[k][0]);
        assertTrue(logs.join('\n').indexOf(cases[k][1]) >= 0, cases[k][0] + ': ' + logs.join('\n'));
    }
    assertEqual(Acquisition.listedUids().length, 0);
});

test('devices: get, set and commands go to the driver, or log and give nothing', function () {
    freshScripted('dev_forward');
    var device = AcqTest.listed('UPS1');
    var logs = AcqTest.logs(function () {
        assertEqual(Acquisition.get(device, 'UPS.X'), null);
        assertEqual(Acquisition.set(device, 'UPS.X', 1), false);
    });
    assertEqual(logs.join('\n'), "Acquisition|Error: Device 'UPS1' has no driver get function defined\n" +
        "Acquisition|Error: Device 'UPS1' has no driver set function defined");
    assertEqual(Acquisition.sendCommand('UPS1', { action: 'set' }), undefined, 'no command handler');
    device.driver.sendCommand = function (d, command) { return d.uid + ':' + command.action; };
    assertEqual(Acquisition.sendCommand('UPS1', { action: 'set' }), 'UPS1:set');
    assertEqual(Acquisition.sendCommand('NOSUCH', { action: 'set' }), undefined);
});

// Uids of digits made the device containers arrays: "get devices" answered
// [], the settings entry was lost, and 1780619245 made an array that long.
test('devices: uids of digits, with or without a leading zero, and hex uids, in both orders', function () {
    var uids = ['0727102239', '1780619245', '4A0C2F1B9D'];
    var orders = [uids, uids.slice().reverse()];
    for (var o = 0; o < orders.length; o++) {
        var name = 'dev_digits_' + o;
        freshScripted(name);
        for (var i = 0; i < orders[o].length; i++) {
            var device = AcqTest.listed(orders[o][i]);
            Acquisition.setData(device, { 'UPS.PowerSummary.PresentStatus.ACPresent': 1 });
        }
        var what = 'order ' + orders[o].join(',');
        var devices = Store.get('devices'), entries = AcqTest.settings().get('acquisition/devices', {});
        assertTrue(!isArray(devices) && !isArray(Store.get('settings/config/acquisition/devices')), what + ': objects');
        assertEqual(Object.keys(devices).sort().join(), uids.join(), what + ': the store lists them');
        assertEqual(Object.keys(entries).sort().join(), uids.join(), what + ': the settings entries');
        assertTrue(JSON.stringify(devices).length < 2000, what + ': no long array behind them');
        AcqTest.settings().save();
        assertEqual(Object.keys(AcqTest.userFile(name).acquisition.devices).sort().join(), uids.join(), what + ': saved');
        assertEqual(Acquisition.getDevice(0).uid, orders[o][0], what + ': the first listed');
        Acquisition.stop();
    }
});

test('devices: setDevice of the listed record is an update that keeps its connection', function () {
    freshScripted('dev_update');
    var closes = [], device = fakeLayer(AcqTest.listed('UPS_A'), closes);
    var logs = AcqTest.logs(function () { Acquisition.setDevice(device); }).join('\n');
    assertTrue(logs.indexOf("Acquisition|Update device 'UPS_A' -> ") >= 0 && logs.indexOf('Add device') < 0, logs);
    assertEqual(closes.length, 0, 'its connection stays open');
    assertEqual(Acquisition.getDevice(0), device);
    Acquisition.stop();
});
