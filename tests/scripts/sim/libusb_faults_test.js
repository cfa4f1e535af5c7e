// The agent's acquisition over the libusb back end, whose call table the
// simulator answers (its own run, TARVO_USB_BACKEND=sim-libusb): libusb
// errors injected into the transfers are logged with their mapped numbers,
// and the driver recovers from each.
include('tests/acquisition_helpers.js');

var UID = AcqTest.SIM_UID;

function initialized() {
    return Acquisition.getDevice(UID) && Store.get(['devices', UID, 'state', 'initialized']) === true;
}

function communicationAlarms(value) {
    return AcqTest.alarmList().filter(function (entry) { return entry.indexOf('|System|System.CommunicationLost/' + value) > 0; });
}

// Runs until done, collecting the driver's error lines.
function errorsUntil(done, limitMs) {
    var ok = false;
    var lines = captureLogs(function () { ok = AcqTest.runUntil(done, limitMs); });
    return { ok: ok, errors: lines.filter(function (line) { return /^Hid(Layer|Pdc)\|Error: /.test(line); }) };
}

test('libusb: the UPS is acquired through the libusb back end', function () {
    AcqTest.fresh('libusb');
    global.Settings = AcqTest.settings();
    Modules.load('Protection', 'scripts/modules/protection.js');
    Acquisition.start();
    assertTrue(AcqTest.runUntil(initialized), 'initialized');
    assertEqual(Acquisition.getDevice(UID)._devicePath, 'usb:1-1');
    assertEqual(AcqTest.status(UID, 'UPS.PowerSummary.PresentStatus.ACPresent'), 1);
});

test('libusb: a failed transfer is logged with its number and the driver starts over', function () {
    var cases = [['fail control pipe', 'Error 31'], ['fail control timeout', 'Error 121'], ['fail control io', 'Error 31'],
        ['fail control overflow', 'Error 122']];
    for (var k = 0; k < cases.length; k++) {
        var initAt = Store.get(['devices', UID, 'state', 'init']), lost = communicationAlarms(1).length;
        AcqTest.sim(cases[k][0]);
        // Read again from the start: a new init step, then a summary step after it.
        var run = errorsUntil(function () {
            var state = Store.get(['devices', UID, 'state']) || {};
            return state.init > initAt && state.full > state.init;
        });
        assertTrue(run.ok, cases[k][0] + ': read again from the start');
        assertTrue(run.errors.length > 0 && run.errors[0].indexOf(cases[k][1]) > 0, cases[k][0] + ': ' + run.errors[0]);
        assertEqual(communicationAlarms(1).length, lost, cases[k][0] + ': no communication alarm');
    }
});

// The alarm clears at the first protection check (every 10 s) after the scan
// (every 5 s) has found the UPS again and it has been read.
test('libusb: a UPS gone from the bus raises the communication alarm, which clears within 20 s', function () {
    var lost = communicationAlarms(1).length, back = communicationAlarms(0).length, started = new Date().getTime();
    AcqTest.sim('fail control no_device 2');
    var run = errorsUntil(function () { return communicationAlarms(1).length > lost; }, 20000);
    assertTrue(run.ok, 'raised: ' + run.errors.join('\n'));
    assertTrue(run.errors[0].indexOf('Error 1167') > 0, run.errors[0]);
    var raisedAt = new Date().getTime();
    assertTrue(AcqTest.runUntil(function () { return communicationAlarms(0).length > back; }, 20000), 'cleared within 20 s');
    var clearedAt = new Date().getTime();
    $log('Test', 'Communication alarm raised {0} ms after the failures began, cleared {1} ms later',
        raisedAt - started, clearedAt - raisedAt);
    assertTrue(AcqTest.runUntil(initialized), 'acquired again');
    Acquisition.stop();
});
