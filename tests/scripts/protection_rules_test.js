include('tests/protection_fixture.js');

var T0 = 1000000;

// Each case: settings, a first status at T0, a second one at T0 + 10 and the
// expected "reason date delay" after the second check (times relative to T0).
var DECISIONS = [
    { what: 'on mains, no countdown in the UPS', first: {}, second: {}, expect: ['none', -1, -1] },
    {
        what: 'on battery: the runtime less the shutdown duration, from the later change',
        first: {}, second: { 'UPS.PowerSummary.PresentStatus.ACPresent': 0, 'UPS.PowerSummary.RunTimeToEmpty': 600 },
        expect: ['shutdownDuration', 10 + 600 - 60, 540]
    },
    {
        what: 'the runtime counts from its own later reading',
        first: { 'UPS.PowerSummary.PresentStatus.ACPresent': 0 },
        second: { 'UPS.PowerSummary.PresentStatus.ACPresent': 0, 'UPS.PowerSummary.RunTimeToEmpty': 600 },
        expect: ['shutdownDuration', 10 + 540, 540]
    },
    {
        what: 'the timer on battery counts from the switch to battery',
        settings: { shutdownTimer: 120 },
        first: { 'UPS.PowerSummary.PresentStatus.ACPresent': 0 },
        second: { 'UPS.PowerSummary.PresentStatus.ACPresent': 0, 'UPS.PowerSummary.RunTimeToEmpty': 3000 },
        expect: ['shutdownTimer', 120, 110]
    },
    {
        what: 'the low battery flag on mains yields nothing',
        first: {}, second: { 'UPS.PowerSummary.PresentStatus.BelowRemainingCapacityLimit': 1 },
        expect: ['none', -1, -1]
    },
    {
        what: 'the low battery flag on battery is due now',
        first: {},
        second: { 'UPS.PowerSummary.PresentStatus.ACPresent': 0, 'UPS.PowerSummary.PresentStatus.BelowRemainingCapacityLimit': 1 },
        expect: ['lowBattery', 10, 0]
    },
    {
        what: 'shutdown imminent is due now even on mains',
        first: {}, second: { 'UPS.PowerSummary.PresentStatus.ShutdownImminent': 1 },
        expect: ['shutdownImminent', 10, 0]
    },
    {
        what: 'on a tie the rule earlier in the table wins',
        first: {},
        second: {
            'UPS.PowerSummary.PresentStatus.ACPresent': 0, 'UPS.PowerSummary.PresentStatus.ShutdownImminent': 1,
            'UPS.PowerSummary.PresentStatus.BelowRemainingCapacityLimit': 1
        },
        expect: ['lowBattery', 10, 0]
    },
    {
        what: 'the charge limit brings the date earlier',
        settings: { remainingCapacityLimit: 20 },
        first: {},
        second: { 'UPS.PowerSummary.PresentStatus.ACPresent': 0, 'UPS.PowerSummary.RunTimeToEmpty': 600, 'UPS.PowerSummary.RemainingCapacity': 50 },
        expect: ['remainingCapacityLimit', 10 + 360, 360]
    },
    {
        what: 'a zero charge with a limit yields no date from the charge rules',
        settings: { remainingCapacityLimit: 20 },
        first: {},
        second: {
            'UPS.PowerSummary.PresentStatus.ACPresent': 0, 'UPS.PowerSummary.RunTimeToEmpty': 600, 'UPS.PowerSummary.RemainingCapacity': 0,
            'UPS.OutletSystem.Outlet[1].RemainingCapacityLimit': 30
        },
        expect: ['shutdownDuration', 10 + 540, 540]
    },
    {
        what: 'the runtime limit of the user',
        settings: { runTimeToEmptyLimit: 300 },
        first: {}, second: { 'UPS.PowerSummary.PresentStatus.ACPresent': 0, 'UPS.PowerSummary.RunTimeToEmpty': 600 },
        expect: ['runTimeToEmptyLimit', 10 + 300, 300]
    },
    {
        what: 'a countdown of the UPS leaves the shutdown duration, on mains too',
        first: {}, second: { 'UPS.PowerSummary.DelayBeforeShutdown': 100 },
        expect: ['mainDelayBeforeShutdown', 10 + 40, 40]
    },
    {
        what: 'the outlet of the configured load segment',
        settings: { loadSegment: 2 },
        first: {},
        second: { 'UPS.OutletSystem.Outlet[1].DelayBeforeShutdown': 30, 'UPS.OutletSystem.Outlet[2].DelayBeforeShutdown': 200 },
        expect: ['outletDelayBeforeShutdown', 10 + 140, 140]
    },
    {
        what: 'the outlet timer on battery',
        first: {},
        second: { 'UPS.PowerSummary.PresentStatus.ACPresent': 0, 'UPS.OutletSystem.Outlet[1].ShutdownTimer': 200 },
        expect: ['outletShutdownTimer', 10 + 140, 140]
    },
    {
        what: 'a countdown reported for the agent',
        first: {}, second: { 'System.Agent[1].RunTimeToShutdown': 75 },
        expect: ['agentRunTimeToShutdown', 10 + 75, 70]
    }
];

test('protection: the shutdown decision', function () {
    for (var i = 0; i < DECISIONS.length; i++) {
        var c = DECISIONS[i], protection = freshProtection(c.settings);
        checkAt(protection, T0, withStatus(c.first));
        var state = checkAt(protection, T0 + 10, withStatus(c.second));
        var date = c.expect[1] > 0 ? T0 + c.expect[1] : c.expect[1];
        assertEqual(shutdownOf(state), c.expect[0] + ' ' + date + ' ' + c.expect[2], c.what);
        assertEqual(state.ready, 1, c.what + ': ready');
    }
});

// Each case moves one input of the rules of a power source at rest on mains
// (the protection's time is T0 + 10) and tells what the next check shows.
var INPUT_CHANGES = [
    {
        what: 'a status value',
        change: function () { Store.set(['devices', UPS, 'status', PS + 'PresentStatus.Overload'], 1); },
        shows: function (state) { return state.upsOverload === 1; }
    },
    {
        what: 'a setting',
        change: function () { Settings.set('protection/shutdownTimer', 90); },
        shows: function (state) { return state.shutdownTimer === 90; }
    },
    {
        what: 'an outlet value once the load segment changed',
        change: function (protection) {
            Settings.set('protection/loadSegment', 2);
            checkAt(protection, T0 + 20);
            Store.set(['devices', UPS, 'status', 'UPS.OutletSystem.Outlet[2].ShutdownTimer'], 120);
        },
        shows: function (state) { return state.outletShutdownTimer === 120; }
    },
    {
        what: 'the status of a new power source',
        change: function (protection) {
            Acquisition.list('UPS_B');
            deliver(protection, ON_MAINS, 'UPS_B');
            protection.setPowerSource({ uid: 'UPS_B' });
            checkAt(protection, T0 + 20);
            Store.set(['devices', 'UPS_B', 'status', PS + 'PresentStatus.Overload'], 1);
        },
        shows: function (state) { return state.upsOverload === 1; }
    },
    {
        what: 'an on-battery record read back on mains',
        change: function (protection) {
            Store.set(['devices', UPS, 'state', 'onBattery'], { since: protection.clock(), boot: protection.bootId() });
        },
        shows: function () { return Store.get(['devices', UPS, 'state', 'onBattery']) === undefined; }
    },
    {
        // As a step thread would between two rules: Overload is read before InternalFailure.
        what: 'a value stored while the rules are evaluated',
        settings: { advancedActions: { enabled: true, shutdownActions: {} } },
        change: function (protection) {
            protection.action = function () { Store.set(['devices', UPS, 'status', PS + 'PresentStatus.Overload'], 1); };
            Store.set(['devices', UPS, 'status', PS + 'PresentStatus.InternalFailure'], 1);
            checkAt(protection, T0 + 20);
        },
        shows: function (state) { return state.upsOverload === 1; }
    }
];

test('protection: at rest a check stops at readiness, and the next check after an input moved evaluates the rules', function () {
    for (var i = 0; i < INPUT_CHANGES.length; i++) {
        var c = INPUT_CHANGES[i], protection = freshProtection(c.settings), evaluations = 0;
        var evaluate = protection.evaluate;
        protection.evaluate = function (now) { evaluations++; evaluate.call(this, now); };
        checkAt(protection, T0, ON_MAINS);
        checkAt(protection, T0 + 10, ON_MAINS);
        assertEqual(evaluations, 1, c.what + ': nothing moved, nothing evaluated');
        c.change(protection);
        var state = checkAt(protection, T0 + 30);
        assertTrue(c.shows(state), c.what + ': ' + JSON.stringify(state));
        var seen = evaluations;
        assertEqual(checkAt(protection, T0 + 40).ready, 1, c.what + ': still ready');
        assertEqual(evaluations, seen, c.what + ': at rest again');
    }
});

test('protection: rule values and their defaults for missing status values', function () {
    var protection = freshProtection({ shutdownTimer: -1 });
    var state = checkAt(protection, T0, {
        'UPS.PowerSummary.PresentStatus.Good': 1,
        'UPS.PowerConverter.Input[2].PresentStatus.Used': '1',
        'UPS.PowerConverter.Input[4].PresentStatus.Used': 1,
        'UPS.PowerSummary.RemainingCapacityLimit': 10
    });
    var values = [state.onBattery, state.outputOff, state.onAutomaticBypass, state.onManualBypass, state.batteryFault,
        state.runTimeToEmpty, state.shutdownTimer, state.shutdownDuration, state.remainingCapacityLimit,
        state.mainDelayBeforeShutdown, state.outletRunTimeToShutdown, state.outletRemainingCapacityLimit];
    assertEqual(values.join(' '), '1 0 0 1 0 0 -1 60 10 -1 -1 0', 'a missing ACPresent counts as on battery; "1" is not strictly 1');
    assertEqual(shutdownOf(state), 'shutdownDuration ' + (T0 - 60) + ' -1', 'on battery without a runtime: due at once');
});

test('protection: a missing Good counts as output off and computes nothing', function () {
    var protection = freshProtection();
    var state = checkAt(protection, T0, { 'UPS.PowerSummary.PresentStatus.ACPresent': 1 });
    assertEqual(state.outputOff, 1);
    assertEqual(state.shutdownReason, undefined, 'no shutdown state was computed');
});

test('protection: readiness waits for the first complete reading and drops a stale source', function () {
    var protection = freshProtection();
    protection.time = T0;
    var logs = captureLogs(function () { protection.checkStatus(); protection.checkStatus(); });
    assertEqual(Store.get('protection/state/ready'), 0);
    assertEqual(logs.filter(function (l) { return l.indexOf('Waiting for updates') >= 0; }).length, 1, 'the wait is logged once');

    Store.set(['devices', UPS, 'state'], { updated: protection.clock(), initialized: false });
    assertEqual(checkAt(protection, T0).ready, 0, 'not initialised yet');

    assertEqual(checkAt(protection, T0 + 10, ON_MAINS).ready, 1);
    protection.time = T0 + 41;
    logs = captureLogs(function () { protection.checkStatus(); });
    assertEqual(Store.get('protection/state/ready'), 0, 'no data for 31 s');
    assertTrue(logs.join('\n').indexOf("Device 'UPS_A' not updated since 31 seconds") >= 0, logs.join('\n'));
});

test('protection: a pending countdown goes on with the last values of a stale source', function () {
    var protection = freshProtection({ shutdownTimer: 300 });
    checkAt(protection, T0, withStatus({ 'UPS.PowerSummary.PresentStatus.ACPresent': 0 }));
    protection.time = T0 + 60;
    protection.checkStatus();
    var state = Store.get('protection/state');
    assertEqual(state.ready, 1);
    assertEqual(state.shutdownDelay, 240);
});

test('protection: countdown notices from 300 s down to the launch', function () {
    var protection = freshProtection({ shutdownTimer: 300, shutdownType: 'shutdown' });
    var battery = withStatus({ 'UPS.PowerSummary.PresentStatus.ACPresent': 0 });
    var notices = [];
    for (var t = 0; t <= 300; t += 10) {
        var before = alarmRecords().length;
        checkAt(protection, T0 + t, battery);
        var records = alarmRecords();
        if (records.length > before) notices.push(records[records.length - 1].split('|').slice(1).join('|'));
    }
    assertEqual(notices.join(' '), [300, 240, 180, 150, 120, 90, 60, 50, 40, 30, 20, 10].map(function (d) {
        return '2|System|Local.RunTimeToShutdown/' + d;
    }).concat(['3|System|Local.RunTimeToShutdown/0']).join(' '));
    assertEqual(Store.get('protection/state/lastNotificationDate'), T0 + 300);
    assertEqual(JSON.stringify(protection.actions), '[{"action":"shutdown"}]', 'launched once at delay 0');
    assertEqual(Acquisition.events.filter(function (e) { return e.src == 'alarms'; }).length, 13, 'each notice raised its event');

    checkAt(protection, T0 + 310, battery);
    assertEqual(Store.get('protection/state/shutdownDelay'), -1);
    assertEqual(protection.actions.length, 1, 'not again while launched');
    assertEqual(alarmRecords().length, 13, 'no notice for a delay of -1');
});

test('protection: the launch re-arms after the shutdown duration plus 30 s, at least 120 s', function () {
    var cases = [[60, 120], [150, 180]];
    for (var i = 0; i < cases.length; i++) {
        var protection = freshProtection({ shutdownTimer: 20, shutdownDuration: cases[i][0] });
        var battery = withStatus({ 'UPS.PowerSummary.PresentStatus.ACPresent': 0, 'UPS.PowerSummary.RunTimeToEmpty': 3600 });
        checkAt(protection, T0, battery);
        checkAt(protection, T0 + 15, battery);
        assertEqual(Store.get('protection/state/shutdownDelay'), 0, 'a delay of 5 s shows as 0');
        assertEqual(protection.actions.length, 0, 'nothing launched before the date');
        var check = TaskScheduler.taskList['Protection.checkStatus'];
        assertEqual(Math.round((check.date - TaskScheduler.now()) / 1000), 5, 'the next check comes at the date');
        checkAt(protection, T0 + 20, battery);
        assertEqual(Store.get('protection/state/shutdownLaunched'), true);
        var rearm = TaskScheduler.taskList['Protection.shutdownLaunched.reset'];
        var delay = Math.round((rearm.date - TaskScheduler.now()) / 1000);
        assertEqual(delay, cases[i][1], 'duration ' + cases[i][0]);
        rearm.action();
        assertEqual(Store.get('protection/state/shutdownLaunched'), false);
        checkAt(protection, T0 + 30, battery);
        assertEqual(protection.actions.length, 2, 'launched again after the re-arm');
    }
});

test('protection: a date in the past gives -1 and launches without a level-3 notice', function () {
    var protection = freshProtection({ shutdownType: 'none' });
    checkAt(protection, T0, withStatus({}));
    var state = checkAt(protection, T0 + 10, withStatus({ 'UPS.PowerSummary.DelayBeforeShutdown': 57 }));
    assertEqual(shutdownOf(state), 'mainDelayBeforeShutdown ' + (T0 + 7) + ' -1');
    assertEqual(JSON.stringify(protection.actions), '[{"action":"none"}]');
    assertEqual(alarmRecords().join(), '', 'no notice at all: the first one came with -1');
});

test('protection: output off freezes the countdown; mains back cancels it', function () {
    var protection = freshProtection({ shutdownTimer: 120 });
    var battery = withStatus({ 'UPS.PowerSummary.PresentStatus.ACPresent': 0 });
    checkAt(protection, T0, battery);
    var frozen = shutdownOf(checkAt(protection, T0 + 10, battery));
    assertEqual(frozen, 'shutdownTimer ' + (T0 + 120) + ' 110');
    battery[PS + 'PresentStatus.Good'] = 0;
    var state = checkAt(protection, T0 + 200, battery);
    assertEqual(state.outputOff, 1);
    assertEqual(shutdownOf(state), frozen, 'the state keeps its last values');
    assertEqual(protection.actions.length, 0, 'nothing launched while the output is off');

    state = checkAt(protection, T0 + 210, withStatus({}));
    assertEqual(shutdownOf(state), 'none -1 -1');
    assertEqual(state.lastNotificationDate, 0, 'the notice counter is reset');
    assertEqual(protection.actions.length, 0);
});

test('protection: a state without a change time logs and counts from now', function () {
    var protection = freshProtection({ shutdownDuration: 60 });
    checkAt(protection, T0, withStatus({ 'UPS.PowerSummary.DelayBeforeShutdown': 100 }));
    protection.updates = {};
    var logs = captureLogs(function () { checkAt(protection, T0 + 10); });
    assertTrue(logs.join('\n').indexOf("Error: State 'mainDelayBeforeShutdown' does not have a valid event date, returning current time") >= 0);
    assertEqual(Store.get('protection/state/shutdownDate'), T0 + 10 + 100 - 60);
});

test('protection: advanced actions run on every change, shutdown actions on a change to 1', function () {
    var protection = freshProtection({
        shutdownType: 'shutdown',
        advancedActions: { enabled: true, shutdownActions: { onBattery: true, upsFault: false } }
    });
    checkAt(protection, T0, withStatus({}));
    protection.actions = [];
    checkAt(protection, T0 + 10, withStatus({ 'UPS.PowerSummary.PresentStatus.ACPresent': 0, 'UPS.PowerSummary.PresentStatus.InternalFailure': 1 }));
    var texts = protection.actions.map(function (a) { return JSON.stringify(a); });
    assertEqual(texts.slice(0, 3).join(' '), '{"action":"event","event":"onBattery","value":1} ' +
        '{"action":"shutdown","event":"onBattery","value":1} {"action":"event","event":"upsFault","value":1}');
    assertEqual(Store.get('protection/state/shutdownLaunched'), undefined, 'shutdown actions do not mark a launch');

    var plain = freshProtection({ advancedActions: { enabled: false, shutdownActions: { onBattery: true } } });
    checkAt(plain, T0, withStatus({ 'UPS.PowerSummary.PresentStatus.ACPresent': 0 }));
    assertEqual(plain.actions.length, 0, 'disabled advanced actions run nothing');
});

test('protection: a disabled module computes nothing', function () {
    var protection = freshProtection({ enabled: false });
    assertEqual(TaskScheduler.taskList['Protection.checkStatus'], undefined, 'not started');
    checkAt(protection, T0, withStatus({}));
    assertEqual(Store.get('protection/state'), undefined);
});
