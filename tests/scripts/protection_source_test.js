include('tests/protection_fixture.js');

function alarmTails() {
    return alarmRecords().map(function (r) { return r.split('|').slice(1).join('|'); }).join(' ');
}

test('protection: the first listed device becomes the power source; the others are removed', function () {
    var protection = freshProtection({}, { powerSource: false });
    // Listed without settings entries, so that only the check chooses.
    Acquisition.devices.push({ uid: 'UPS_B' }, { uid: 'UPS_C' });
    var logs = captureLogs(function () { checkAt(protection, 1000); });
    assertTrue(logs.join('\n').indexOf("No configured power source, set device #0 'UPS_B' as power source") >= 0, logs.join('\n'));
    assertEqual(Settings.get('protection/powerSource'), 'UPS_B');
    assertEqual(protection.config.powerSource, 'UPS_B', 'the settings watcher re-read the configuration');
    assertEqual(Acquisition.calls.filter(function (c) { return c != 'dumpData'; }).join(), 'setDevice UPS_B,removeDevice UPS_C');
    assertEqual(Store.get('protection/state/ready'), 0, 'no data from it yet');
});

test('protection: an unknown power source is removed with every listed device', function () {
    var protection = freshProtection();
    var logs = captureLogs(function () { protection.setPowerSource({ uid: 'GONE' }); });
    assertTrue(logs.join('\n').indexOf('Remove Power source') >= 0);
    assertEqual(Settings.get('protection/powerSource'), '', 'back to its default');
    assertEqual(Acquisition.devices.length, 0);
});

// The card has no driver, hence no device settings entry: once the USB unit
// is gone, the device watcher clears the power source again.
test('protection: a network card from the scan list keeps its credentials out of the log', function () {
    var protection = freshProtection();
    Acquisition.scanList.CARD = { uid: 'CARD', host: 'card.local', type: 'wkz' };
    var logs = captureLogs(function () {
        protection.setPowerSource({ uid: 'CARD', userName: 'admin', password: 'secret-word' });
    });
    assertEqual(JSON.stringify(Acquisition.scanList.CARD.authentication), '{"userName":"admin","password":"secret-word"}');
    assertTrue(Acquisition.calls.indexOf('setDevice CARD') >= 0);
    assertTrue(Acquisition.calls.indexOf('removeDevice UPS_A') >= 0, 'the USB unit is dropped');
    assertEqual(Settings.get('protection/powerSource'), '', 'cleared: the card cannot be acquired');
    assertTrue(logs.join('\n').indexOf("Power source device 'CARD' removed, resetting power source") >= 0);
    assertTrue(logs.join('\n').indexOf('secret-word') < 0, 'no password in the log');
});

test('protection: the device watcher follows loss and return of the power source', function () {
    var protection = freshProtection({}, { powerSource: false });
    assertEqual(alarmTails(), '', 'a fresh installation has no power source to lose');

    Acquisition.list('UPS_B');
    assertEqual(Settings.get('protection/powerSource'), 'UPS_B', 'the first unit found is taken');
    protection.checkStatus();
    deliver(protection, ON_MAINS, 'UPS_B');
    protection.checkStatus();
    assertEqual(alarmTails(), '', 'read at once: nothing was lost, nothing is restored');

    Acquisition.removeDevice('UPS_B');
    assertEqual(Settings.get('protection/powerSource'), '', 'the lost source is cleared');
    assertEqual(alarmTails(), '4|System|System.CommunicationLost/1', 'the source that was set is lost');
    // Found again and lost again before a read: the alarm is not repeated, nor restored.
    Acquisition.list('UPS_B');
    Acquisition.removeDevice('UPS_B');
    assertEqual(alarmTails().split(' ').length, 1, alarmTails());
    var last = Acquisition.events[Acquisition.events.length - 1];
    assertEqual(last.src + ' ' + JSON.stringify(last.data), 'settings/config/acquisition/devices {}', 'the device settings went out as an event');
    Acquisition.list('UPS_B');
    deliver(protection, ON_MAINS, 'UPS_B');
    protection.checkStatus();
    assertEqual(alarmTails(), '4|System|System.CommunicationLost/1 1|System|System.CommunicationLost/0', 'restored once read');
    Acquisition.removeDevice('UPS_B');

    protection.stop();
    Acquisition.list('UPS_C');
    assertEqual(Settings.get('protection/powerSource'), 'UPS_C', 'the device watcher outlives stop');
});

test('protection: the settings watcher re-reads the settings and raises their event', function () {
    var protection = freshProtection();
    Settings.set('protection/shutdownTimer', 90);
    assertEqual(protection.config.shutdownTimer, 90);
    var last = Acquisition.events[Acquisition.events.length - 1];
    assertEqual(last.src + ' ' + last.data.shutdownTimer, 'settings/config/protection 90');

    protection.stop();
    assertEqual(TaskScheduler.taskList['Protection.checkStatus'], undefined, 'the check is gone');
    Settings.set('protection/shutdownTimer', 30);
    assertEqual(protection.config.shutdownTimer, 90, 'no longer watched');
});

test('protection: the check task runs every 10 s from 5 s on, inline', function () {
    freshProtection();
    var task = TaskScheduler.taskList['Protection.checkStatus'];
    var delay = task.date - TaskScheduler.now();
    assertTrue(delay > 4800 && delay <= 5000, 'first run after 5000 ms, got ' + delay);
    assertEqual(task.interval + ' ' + task.useThread + ' ' + task.actionName, '10000 false checkStatus');
});

test('protection: alarms at the same millisecond keep both records', function () {
    var protection = freshProtection();
    protection.sendAlarm({ date: 5000, level: 2, src: 'System', path: 'Local.RunTimeToShutdown', value: 60 });
    protection.sendAlarm({ date: 5000, level: 3, src: 'System', path: 'Local.RunTimeToShutdown', value: 0 });
    assertEqual(alarmRecords().join(' '),
        '@5000=5000|2|System|Local.RunTimeToShutdown/60 @5001=5000|3|System|Local.RunTimeToShutdown/0');
    var last = Acquisition.events[Acquisition.events.length - 1];
    assertEqual(last.src + ' ' + JSON.stringify(last.data), 'alarms {"@5001":"5000|3|System|Local.RunTimeToShutdown/0"}');
    assertEqual(Acquisition.calls.filter(function (c) { return c == 'dumpData'; }).length, 2, 'each alarm writes the dump');
});

// A unit on battery with a 120 s timer, lost 60 s into its countdown.
function lostDuringCountdown() {
    var protection = freshProtection({ shutdownTimer: 120 });
    checkAt(protection, 1000, ON_MAINS);
    checkAt(protection, 1010, withStatus({ 'UPS.PowerSummary.PresentStatus.ACPresent': 0 }));
    assertEqual(shutdownOf(checkAt(protection, 1070)), 'shutdownTimer 1130 60');
    var logs = captureLogs(function () { Acquisition.removeDevice(UPS); });
    assertTrue(logs.join('\n').indexOf("Power source device 'UPS_A' lost during a shutdown countdown: the shutdown stays due at 1130") >= 0,
        logs.join('\n'));
    assertEqual(alarmTails().split(' ').pop(), '4|System|System.CommunicationLost/1', 'with the communication alarm');
    return protection;
}

test('protection: a power source lost during a countdown still shuts down at the date', function () {
    var protection = lostDuringCountdown();
    assertEqual(shutdownOf(checkAt(protection, 1100)), 'shutdownTimer 1130 30', 'the countdown goes on');
    assertEqual(protection.actions.length, 0);
    // A second unit on mains becomes the power source: it does not cancel the date.
    Acquisition.list('UPS_B');
    deliver(protection, ON_MAINS, 'UPS_B');
    checkAt(protection, 1120);
    assertEqual(Settings.get('protection/powerSource'), 'UPS_B');
    assertEqual(shutdownOf(checkAt(protection, 1130)), 'shutdownTimer 1130 0');
    assertEqual(JSON.stringify(protection.actions), '[{"action":"hibernate"}]', 'launched at the date');
});

test('protection: the lost unit read again takes the countdown back', function () {
    var protection = lostDuringCountdown();
    Acquisition.list(UPS);
    checkAt(protection, 1100, ON_MAINS);
    assertEqual(shutdownOf(Store.get('protection/state')), 'none -1 -1', 'back on mains: cancelled');
    assertEqual(alarmTails().split(' ').pop(), '1|System|System.CommunicationLost/0', 'restored');
    assertEqual(protection.actions.length, 0);
});
