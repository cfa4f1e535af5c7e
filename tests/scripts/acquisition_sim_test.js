// Acquisition end to end on the simulated UPS, with the protection module
// beside it and the tasks run by scheduler passes as the run loop makes
// them: start, a mains cut, unplug and replug, and a clean stop. The cases
// run in order as one scenario; waits are bounded, never timed.
include('tests/acquisition_helpers.js');

var E2E = 'sim_e2e', UID = AcqTest.SIM_UID, AC = 'UPS.PowerSummary.PresentStatus.ACPresent';

function listed() {
    return Acquisition.getDevice(UID);
}

function initialized() {
    return Store.get(['devices', UID, 'state', 'initialized']) === true;
}

function acAlarms(value) {
    return AcqTest.alarmList().filter(function (entry) { return entry.indexOf('|' + AC + '/' + value) > 0; });
}

// The protection module's communication alarms with that value.
function communicationAlarms(value) {
    return AcqTest.alarmList().filter(function (entry) { return entry.indexOf('|System|System.CommunicationLost/' + value) > 0; });
}

function dumpedStatus() {
    var text = File.get(AcqTest.dumpFile(E2E));
    return text ? JSON.parse(text) : {};
}

test('sim: the UPS is listed, live and configured soon after start', function () {
    AcqTest.fresh(E2E);
    global.Settings = AcqTest.settings();
    Modules.load('Protection', 'scripts/modules/protection.js');
    var started = new Date().getTime();
    Acquisition.start();
    // How soon is for tools/agent_benchmark.sh to tell.
    assertTrue(AcqTest.runUntil(function () { return initialized() && AcqTest.status(UID, AC) !== undefined; }),
        'initialized with its status');
    var stored = Store.get(['devices', UID]);
    assertEqual(stored.uid, UID);
    assertEqual(stored.capabilities.protectionMode, 'local');
    assertEqual(AcqTest.status(UID, AC), 1);
    assertEqual(AcqTest.status(UID, 'UPS.PowerSummary.RemainingCapacity'), 100);
    assertTrue(stored.state.updated > started, 'updated');
    assertEqual(JSON.stringify(AcqTest.userFile(E2E).acquisition.devices[UID]), '{"type":"hid_pdc"}', 'data/config.json');
    assertEqual(acAlarms(1).length, 0, 'AC present at the first reading is no alarm');

    // The listed UPS holds its interface: a second open would fail as busy.
    var scanLines = captureLogs(function () { Acquisition.scan({ modes: 'USB', force: true }); });
    assertEqual(scanLines.filter(function (line) { return /\|Error/.test(line); }).join(), '', 'no failed open');
    assertEqual(Acquisition.listedUids().join(), UID, 'a forced scan refreshes, never duplicates');
    assertEqual(Object.keys(Acquisition.scan({ modes: 'USB', force: true })).join(), UID);
    assertTrue(listed().connected, 'the listed record keeps its connection');
});

test('sim: a mains cut gives the level-2 alarm, its events and the dump; mains back gives level 1', function () {
    AcqTest.sim('mains off');
    try {
        // The step writes the alarm, then the status, then the dump.
        assertTrue(AcqTest.runUntil(function () {
            var dumped = dumpedStatus();
            return acAlarms(0).length > 0 && dumped.devices && dumped.devices[UID][AC] === 0;
        }), 'the ACPresent alarm, and the dump');
        var record = acAlarms(0)[0], key = record.split('=')[0], text = record.substring(key.length + 1);
        assertTrue(new RegExp('^\\d+\\|2\\|' + UID + '\\|UPS\\.PowerSummary\\.PresentStatus\\.ACPresent/0$').test(text), text);
        assertEqual(key, '@' + Math.floor(Number(text.split('|')[0]) / 100) * 100, 'key from the batch time');
        var alarmEvents = AcqTest.events('alarms').filter(function (e) { return e.data[key] === text; });
        assertEqual(alarmEvents.length, 1, 'the alarms event');
        var statusEvents = AcqTest.events('devices/' + UID + '/status').filter(function (e) { return e.data[AC] === 0; });
        assertEqual(statusEvents.length, 1, 'the status event');
        var dumped = dumpedStatus();
        assertEqual(dumped.devices[UID][AC], 0, 'status.json has the new status');
        assertEqual(dumped.alarms[key], text, 'and the alarm');
        assertEqual(dumped.devices[UID]['UPS.PowerSummary.PresentStatus.Discharging'], 1);
    } finally {
        AcqTest.sim('mains on');
    }
    assertTrue(AcqTest.runUntil(function () { return acAlarms(1).length > 0; }), 'the level-1 alarm');
    assertTrue(/\|1\|/.test(acAlarms(1)[0]));
});

// The next polled step is put a minute away, so only the UPS's input report
// can bring a change in before the bounded waits (30 s) end.
test('sim: a status change the UPS reports on its interrupt pipe is read at once, not at the next poll', function () {
    // A summary object of a feature report only: no input report carries it.
    var device = listed(), FAN = 'UPS.PowerSummary.PresentStatus.FanFailure';
    function postponePoll() {
        assertTrue(AcqTest.runUntil(function () { return device.state == 'pending' && device.transition.state == 'summary'; }),
            'waiting for its next summary step');
        device.transition.date = TaskScheduler.now() + 60000;
        return Store.get(['devices', UID, 'state', 'base']);
    }
    var polled = postponePoll();
    AcqTest.sim('set ' + FAN + ' 1');
    assertTrue(!AcqTest.runUntil(function () { return AcqTest.status(UID, FAN) === 1; }, 1500),
        'a change no input report carries waits for the poll');
    assertEqual(Store.get(['devices', UID, 'state', 'base']), polled, 'and no step ran');
    AcqTest.sim('mains off');
    try {
        assertTrue(AcqTest.runUntil(function () { return AcqTest.status(UID, AC) === 0; }, 30000), 'the cut is in the store');
        assertTrue(Store.get(['devices', UID, 'state', 'base']) > polled, 'read by a summary step');
        assertEqual(AcqTest.status(UID, FAN), 1, 'which reads the whole summary as a poll does');
        polled = postponePoll();
    } finally {
        AcqTest.sim('mains on');
        AcqTest.sim('set ' + FAN + ' 0');
    }
    assertTrue(AcqTest.runUntil(function () { return AcqTest.status(UID, AC) === 1; }, 30000), 'mains back, at once too');
});

test('sim: unplugged, the UPS is removed after its resets; plugged in again, it is back under the same uid', function () {
    Store.set('events', null);
    var lost = communicationAlarms(1).length;
    AcqTest.sim('unplug');
    try {
        // The removal runs on the step's pool thread: wait for all of it.
        assertTrue(AcqTest.runUntil(function () {
            return !listed() && Store.get(['devices', UID]) === undefined && communicationAlarms(1).length > lost &&
                AcqTest.events('system').length > 0;
        }), 'removed, and the communication lost');
        assertEqual(communicationAlarms(1).length, lost + 1, 'one alarm');
        assertEqual(/\|4\|System\|/.test(communicationAlarms(1)[lost]), true, 'at level 4');
        assertEqual(AcqTest.userFile(E2E).acquisition.devices[UID], undefined, 'settings entry gone');
        assertEqual(JSON.stringify(AcqTest.events('system')[0].data), '{"cmd":"reset","delay":1000}', 'clients told to reload');
    } finally {
        AcqTest.sim('plug');
    }
    assertTrue(AcqTest.runUntil(function () { return listed() && initialized(); }), 'found again by the periodic scan');
    assertEqual(JSON.stringify(AcqTest.userFile(E2E).acquisition.devices[UID]), '{"type":"hid_pdc"}');
    // The protection check that reads it again restores the communication.
    assertTrue(AcqTest.runUntil(function () { return communicationAlarms(0).length > 0; }, 20000), 'restored');
    assertEqual(/\|1\|System\|/.test(communicationAlarms(0)[0]), true, 'restored at level 1');
    assertEqual(AcqTest.settings().get('protection/powerSource'), UID, 'the power source again');
    assertEqual(AcqTest.status(UID, AC), 1);
});

test('sim: a clean stop closes the UPS and keeps it in the settings', function () {
    var device = listed(), lost = communicationAlarms(1).length;
    // Between two steps: the step thread waits for the next one.
    AcqTest.runUntil(function () { return device.state == 'pending'; });
    Acquisition.stop();
    assertEqual(communicationAlarms(1).length, lost, 'no false communication-lost alarm');
    assertEqual(device.connected, false, 'closed');
    assertEqual(Acquisition.listedUids().length, 0);
    assertEqual(JSON.stringify(AcqTest.userFile(E2E).acquisition.devices[UID]), '{"type":"hid_pdc"}', 'still configured');

    // The next start finds it through its settings entry and the dump.
    Acquisition.start();
    assertTrue(listed() && listed().connected, 'listed again at once by the forced scan of its entry');
    assertEqual(AcqTest.status(UID, AC), 1, 'status restored from the dump');
    Acquisition.stop();
});
