include('tests/protection_fixture.js');

var T0 = 1000000;
var AC = 'UPS.PowerSummary.PresentStatus.ACPresent';
var BATTERY = withStatus({ 'UPS.PowerSummary.PresentStatus.ACPresent': 0 });

function notices() {
    return alarmRecords().map(function (r) { return r.split('|').slice(1).join('|'); })
        .filter(function (r) { return r.indexOf('Local.RunTimeToShutdown') >= 0; })
        .map(function (r) { return r.replace('|System|Local.RunTimeToShutdown/', ':'); });
}

// The mains cut reported at time cut (seconds), between two checks.
function reportCut(protection, cut) {
    protection.time = cut;
    deliver(protection, BATTERY);
}

test('protection: each countdown value is announced once, however the checks round', function () {
    var cases = [
        // check times after the cut at T0; a check brought forward to the date comes at 20
        { timer: 20, checks: [0, 10, 20, 20, 30], expect: '2:20 2:10 3:0' },
        { timer: 20, checks: [0, 9, 10, 19, 21], expect: '2:20 2:10 3:0' },
        { timer: 130, checks: [0, 10, 20, 30, 40, 50, 60, 70, 70, 80, 90, 100, 110, 120, 130, 130],
            expect: '2:130 2:120 2:90 2:60 2:50 2:40 2:30 2:20 2:10 3:0' }
    ];
    for (var i = 0; i < cases.length; i++) {
        var protection = freshProtection({ shutdownTimer: cases[i].timer, shutdownType: 'none' });
        checkAt(protection, T0 - 10, ON_MAINS);
        reportCut(protection, T0);
        for (var k = 0; k < cases[i].checks.length; k++) checkAt(protection, T0 + cases[i].checks[k]);
        assertEqual(notices().join(' '), cases[i].expect, 'timer ' + cases[i].timer + ', checks ' + cases[i].checks.join());
        assertEqual(protection.actions.length, 1, 'launched once');
    }
});

test('protection: the timer counts from the first report of the cut and the launch never comes before it', function () {
    var protection = freshProtection({ shutdownTimer: 20, shutdownType: 'none' });
    checkAt(protection, T0, ON_MAINS);
    reportCut(protection, T0 + 3);
    var state = checkAt(protection, T0 + 10);
    assertEqual(shutdownOf(state), 'shutdownTimer ' + (T0 + 23) + ' 10', 'from the report, not from the check');
    state = checkAt(protection, T0 + 20);
    assertEqual(state.shutdownDelay, 0);
    assertEqual(protection.actions.length, 0, 'not 3 s before the date');
    var check = TaskScheduler.taskList['Protection.checkStatus'];
    assertEqual(Math.round((check.date - TaskScheduler.now()) / 1000), 3, 'the next check comes at the date');
    checkAt(protection, T0 + 23);
    assertEqual(protection.actions.length, 1, 'launched at the date');
    assertEqual(notices().join(' '), '2:10 3:0');
});

test('protection: the time on battery survives a restart of the agent but not a reboot, and goes with the mains', function () {
    var protection = freshProtection({ shutdownTimer: 60, shutdownType: 'none' });
    checkAt(protection, T0, ON_MAINS);
    reportCut(protection, T0 + 2);
    checkAt(protection, T0 + 10);
    var record = Store.get(['devices', UPS, 'state', 'onBattery']);
    assertEqual(record.since, (T0 + 2) * 1000, 'the report is recorded on the clock');
    assertEqual(record.boot, protection.bootId());
    assertTrue(/^[0-9a-f-]{36}$/.test(record.boot), 'the boot id: ' + record.boot);
    assertTrue(Acquisition.calls.indexOf('dumpData') >= 0, 'the dump keeps it');

    var cases = [
        { what: 'restart', boot: record.boot, expect: 'shutdownTimer ' + (T0 + 62) + ' 10' },
        { what: 'reboot', boot: 'another boot', expect: 'shutdownTimer ' + (T0 + 110) + ' 60' }
    ];
    for (var i = 0; i < cases.length; i++) {
        // A new agent: the store holds what acquisition read back from the dump.
        protection = freshProtection({ shutdownTimer: 60, shutdownType: 'none' });
        protection.startedAt = (T0 + 45) * 1000;
        Store.set(['devices', UPS, 'state', 'onBattery'], { since: record.since, boot: cases[i].boot });
        var logs = captureLogs(function () { checkAt(protection, T0 + 50, BATTERY); });
        assertEqual(shutdownOf(Store.get('protection/state')), cases[i].expect, cases[i].what);
        assertEqual(logs.join('\n').indexOf('on battery since 48 s, before this start') >= 0, i === 0, cases[i].what + ': ' + logs.join('\n'));
    }
    checkAt(protection, T0 + 60, ON_MAINS);
    assertEqual(Store.get(['devices', UPS, 'state', 'onBattery']), undefined, 'back on mains: the record goes');
    assertEqual(shutdownOf(Store.get('protection/state')), 'none -1 -1');
});

test('protection: a unit lost on battery before a check saw the cut keeps its countdown from the report', function () {
    var protection = freshProtection({ shutdownTimer: 30, shutdownType: 'none' });
    checkAt(protection, T0, ON_MAINS);
    reportCut(protection, T0 + 2);
    protection.time = T0 + 3;
    var logs = captureLogs(function () { Acquisition.removeDevice(UPS); });
    assertTrue(logs.join('\n').indexOf('the shutdown stays due at ' + (T0 + 32)) >= 0, logs.join('\n'));
    Store.set(['devices', UPS], null);
    assertEqual(shutdownOf(checkAt(protection, T0 + 10)), 'shutdownTimer ' + (T0 + 32) + ' 20');
    // Found again, still on battery: the countdown still counts from the cut.
    Acquisition.list(UPS);
    checkAt(protection, T0 + 20, BATTERY);
    assertEqual(shutdownOf(Store.get('protection/state')), 'shutdownTimer ' + (T0 + 32) + ' 10', 'the same unit back on battery');
    checkAt(protection, T0 + 30);
    assertEqual(protection.actions.length, 0);
    checkAt(protection, T0 + 32);
    assertEqual(JSON.stringify(protection.actions), '[{"action":"none"}]', 'launched at the date');

    // Lost on mains: nothing to hold.
    protection = freshProtection({ shutdownTimer: 30 });
    checkAt(protection, T0, ON_MAINS);
    captureLogs(function () { Acquisition.removeDevice(UPS); });
    assertEqual(shutdownOf(checkAt(protection, T0 + 10)), 'none -1 -1');
});

test('protection: steps of the wall clock move neither the countdown nor the staleness of the source', function () {
    var protection = freshProtection({ shutdownTimer: 40, shutdownType: 'none' });
    var step = 0;
    protection.wallClock = function () { return (this.time + step) * 1000; };
    checkAt(protection, T0, ON_MAINS);
    reportCut(protection, T0 + 1);
    var steps = [[10, -3600, 30], [20, 0, 20], [30, 3600, 10], [41, 3600, 0]];
    for (var i = 0; i < steps.length; i++) {
        step = steps[i][1];
        var state = checkAt(protection, T0 + steps[i][0], BATTERY);
        assertEqual(state.shutdownDelay, steps[i][2], 'check at ' + steps[i][0]);
        assertEqual(state.shutdownDate, T0 + 41 + step, 'the date shown follows the wall clock, check at ' + steps[i][0]);
        assertEqual(state.ready, 1);
    }
    assertEqual(protection.actions.length, 1, 'launched on the timer');

    // Stepped back, a source that stops reporting still goes stale.
    protection = freshProtection();
    step = 0;
    protection.wallClock = function () { return (this.time + step) * 1000; };
    checkAt(protection, T0, ON_MAINS);
    step = -3600;
    assertEqual(checkAt(protection, T0 + 10).ready, 1);
    assertEqual(checkAt(protection, T0 + 31).ready, 0, 'no data for 31 s');
});
