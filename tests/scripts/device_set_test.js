// Device settings writes: which objects and values are accepted, the device
// objects each write turns into, and what the store holds after it.
include('tests/device_helpers.js');

var PS = 'UPS.PowerSummary.', OUTPUT = 'UPS.PowerConverter.Output.';
var BATTERY_ALARM = 'UPS.BatterySystem.Battery.AudibleAlarmControl';

// A "Tavex 2L" of country US with the usual settings, whose HID elements
// give the Control delays their maximum.
function settableDevice(readBack) {
    var status = {
        'UPS.PowerSummary.Country': 1,
        'UPS.PowerSummary.RemainingTimeLimit': 180,
        'UPS.BatterySystem.Battery.DeepDischargeProtection': 1,
        'UPS.BatterySystem.Charger.ABMEnable': 1,
        'UPS.LCMSystem.LCMAlarm[2].Mode': 0,
        'UPS.OutletSystem.Outlet[2].PresentStatus.Switchable': 1,
        'UPS.OutletSystem.Outlet[2].VERDALink': 1,
        'UPS.PowerSummary.AudibleAlarmControl': 2,
        'UPS.BatterySystem.Battery.AudibleAlarmControl': 2,
        'UPS.PowerConverter.Output.LowVoltageTransfer': 96,
        'UPS.PowerConverter.Output.HighVoltageTransfer': 138,
        'UPS.PowerSummary.DelayBeforeShutdown': -1,
        'UPS.PowerSummary.DelayBeforeStartup': -1,
        'System.Network[1].IPAddress': '10.1.2.3'
    };
    var objectList = {
        'UPS.PowerSummary.DelayBeforeShutdown': { min: -1, max: 32767 },
        'UPS.PowerSummary.DelayBeforeStartup': { min: -1, max: 600 }
    };
    return DevTest.describe(status, { objectList: objectList, readBack: readBack || {} });
}

function setting(path, value) {
    return { uid: DevTest.UID, path: path, value: value };
}

test('Device.set: objects and values outside the descriptor are refused and nothing is written', function () {
    DevTest.fresh('device_set_refused');
    var device = settableDevice();
    var cases = [
        ['UPS.LCMSystem.LCMAlarm[2].Mode', 1, 'a hidden object (access 2)'],
        ['UPS.BatterySystem.Charger.ABMEnable', 0, 'an object without access'],
        ['UPS.PowerSummary.NoSuchObject', 1, 'an object the descriptor lacks'],
        ['UPS.PowerSummary.RemainingTimeLimit', 3601, 'above max'],
        ['UPS.PowerSummary.RemainingTimeLimit', -60, 'below min'],
        ['UPS.PowerSummary.RemainingTimeLimit', '', 'a blank text'],
        ['UPS.PowerSummary.RemainingTimeLimit', 'soon', 'a text that is no number'],
        ['UPS.BatterySystem.Battery.DeepDischargeProtection', 2, 'not in the list'],
        ['UPS.PowerConverter.Output.VoltageTransferRange', 3, 'no such range'],
        ['UPS.PowerConverter.Output.VoltageTransferRange', '84-142', 'a range key instead of its number'],
        ['UPS.OutletSystem.Outlet[2].PresentStatus.Switchable', 2, 'not a switch value'],
        ['UPS.PowerSummary.AudibleAlarm', 3, 'not in the list of a derived object'],
        ['UPS.PowerSummary.DelayBeforeShutdown', -2, 'a delay below -1'],
        ['UPS.PowerSummary.DelayBeforeShutdown', 1.5, 'a delay in fractions of a second'],
        ['UPS.PowerSummary.DelayBeforeShutdown', 32768, 'a delay beyond the element'],
        ['UPS.PowerSummary.DelayBeforeStartup', 601, 'a delay beyond this element'],
        ['UPS.PowerSummary.DelayBeforeShutdown', '', 'a blank delay, which must never become 0'],
        ['UPS.PowerSummary.DelayBeforeShutdown', null, 'no value'],
        ['System.Network[1].IPAddress', '10.9.9.9', 'an object without limits']
    ];
    for (var k = 0; k < cases.length; k++) {
        var c = cases[k], result;
        var lines = captureLogs(function () { result = Device.set(setting(c[0], c[1])); });
        assertEqual(result, false, c[2]);
        assertEqual(device.writes.join(), '', c[2] + ': nothing written');
        var expected = c[0] == 'UPS.PowerSummary.NoSuchObject' ? "Device|Object '" + c[0] + "' not found in device descriptor."
            : "Device|Error: Setting object '" + c[0] + "' refused";
        assertEqual(lines[0].substring(0, expected.length), expected, c[2] + ': logged');
    }
    assertEqual(DevTest.status('UPS.PowerSummary.RemainingTimeLimit'), 180, 'status untouched');
});

test('Device.set: accepted values reach the driver as numbers, in the order of the device objects', function () {
    DevTest.fresh('device_set_writes');
    var device = settableDevice();
    var cases = [
        // path, value, writes that reach the driver
        ['UPS.PowerSummary.RemainingTimeLimit', '300', 'UPS.PowerSummary.RemainingTimeLimit=300'],
        ['UPS.PowerSummary.RemainingTimeLimit', 0, 'UPS.PowerSummary.RemainingTimeLimit=0'],
        ['UPS.BatterySystem.Battery.DeepDischargeProtection', '0', 'UPS.BatterySystem.Battery.DeepDischargeProtection=0'],
        ['UPS.OutletSystem.Outlet[2].PresentStatus.Switchable', 0, 'UPS.OutletSystem.Outlet[2].PresentStatus.Switchable=0'],
        ['UPS.PowerSummary.DelayBeforeShutdown', '120', 'UPS.PowerSummary.DelayBeforeShutdown=120'],
        ['UPS.PowerSummary.DelayBeforeShutdown', -1, 'UPS.PowerSummary.DelayBeforeShutdown=-1'],
        ['UPS.PowerSummary.DelayBeforeStartup', 600, 'UPS.PowerSummary.DelayBeforeStartup=600'],
        // The UPS takes the two alarm controls only in this order.
        ['UPS.PowerSummary.AudibleAlarm', 0, BATTERY_ALARM + '=1,' + PS + 'AudibleAlarmControl=1'],
        ['UPS.PowerSummary.AudibleAlarm', '2', PS + 'AudibleAlarmControl=2,' + BATTERY_ALARM + '=2'],
        ['UPS.PowerSummary.AudibleAlarm', 1, PS + 'AudibleAlarmControl=2,' + BATTERY_ALARM + '=1'],
        ['UPS.PowerConverter.Output.VoltageTransferRange', 1, OUTPUT + 'LowVoltageTransfer=84,' + OUTPUT + 'HighVoltageTransfer=142']
    ];
    for (var k = 0; k < cases.length; k++) {
        device.writes = [];
        assertEqual(Device.set(setting(cases[k][0], cases[k][1])), true, cases[k][0] + ' = ' + cases[k][1]);
        assertEqual(device.writes.join(), cases[k][2], cases[k][0] + ' = ' + cases[k][1]);
    }
    assertEqual(DevTest.status('UPS.PowerSummary.RemainingTimeLimit'), 0, 'status holds the last value read back');
    assertEqual(DevTest.status(OUTPUT + 'LowVoltageTransfer'), 84, 'device objects of a derived write in the status');
    assertEqual(DevTest.status(OUTPUT + 'VoltageTransferRange'), 1, 'and the derived object follows them');
    assertEqual(DevTest.status(PS + 'AudibleAlarm'), 1, 'AudibleAlarm follows its controls');
    var events = AcqTest.events('devices/' + DevTest.UID + '/status');
    assertTrue(events.some(function (e) { return e.data[OUTPUT + 'HighVoltageTransfer'] === 142; }), 'an event carries the new value');
});

test('Device.set: a value the UPS does not read back fails, and the store holds what it read back', function () {
    DevTest.fresh('device_set_read_back');
    var device = settableDevice({
        'UPS.PowerSummary.RemainingTimeLimit': function (value) { return Math.min(value, 240); },
        'UPS.OutletSystem.Outlet[2].PresentStatus.Switchable': false,
        'UPS.PowerConverter.Output.HighVoltageTransfer': null
    });
    var result;
    var lines = captureLogs(function () { result = Device.set(setting('UPS.PowerSummary.RemainingTimeLimit', 300)); });
    assertEqual(result, false, 'clamped by the UPS');
    assertEqual(DevTest.status('UPS.PowerSummary.RemainingTimeLimit'), 240, 'the store holds the value read back, not 300');
    assertTrue(lines.indexOf("Device|Set object 'UPS.PowerSummary.RemainingTimeLimit' =  300 returned: 240") >= 0, 'write logged');
    assertTrue(lines.indexOf("Device|Error: Setting object 'UPS.PowerSummary.RemainingTimeLimit' failed. Expected 300, got 240") >= 0,
        'failure logged');
    assertEqual(Device.set(setting('UPS.PowerSummary.RemainingTimeLimit', 200)), true, 'a value the UPS takes');

    // An unreadable report answers false, which must not pass for a written 0.
    assertEqual(Device.set(setting('UPS.OutletSystem.Outlet[2].PresentStatus.Switchable', 0)), false, 'false is no read-back of 0');

    // One failed write of two fails the whole setting; the other still happens.
    device.writes = [];
    assertEqual(Device.set(setting('UPS.PowerConverter.Output.VoltageTransferRange', 1)), false, 'range half written');
    assertEqual(device.writes.join(), OUTPUT + 'LowVoltageTransfer=84,' + OUTPUT + 'HighVoltageTransfer=142', 'both writes tried');
    assertEqual(DevTest.status(OUTPUT + 'LowVoltageTransfer'), 84, 'the write that took is stored');
});

test('Device.set: a device that is not listed or has no descriptor yet is an error', function () {
    DevTest.fresh('device_set_errors');
    assertThrows(function () { Device.set(setting(PS + 'RemainingTimeLimit', 60)); },
        function (e) { return /not listed/.test(e.message); }, 'unlisted uid');
    var device = AcqTest.listed(DevTest.UID, { writes: [] });
    assertThrows(function () { Device.set(setting(PS + 'RemainingTimeLimit', 60)); },
        function (e) { return /no descriptor/.test(e.message); }, 'no descriptor yet');
    assertEqual(device.writes.join(), '', 'nothing written');
});

// The calls that write below the device's status while body runs, one
// entry per leaf (a call with an object writes each of its keys).
function statusWrites(body) {
    var branch = 'devices/' + DevTest.UID + '/status', set = Store.set, writes = [];
    Store.set = function (path, value) {
        var key = isArray(path) ? path.join('/') : String(path);
        if (key === branch && value && typeof value == 'object') {
            for (var leaf in value) if (value.hasOwnProperty(leaf)) writes.push(leaf);
        } else if (key.indexOf(branch + '/') === 0) {
            writes.push(key.substring(branch.length + 1));
        }
        return set.apply(Store, arguments);
    };
    try {
        body();
    } finally {
        Store.set = set;
    }
    return writes.sort().join();
}

// Each case: a setting, the leaves it writes, and the values its events carry.
test('Device.set: one setting writes each status leaf once, and each change is one event', function () {
    DevTest.fresh('device_set_once');
    settableDevice({ 'UPS.PowerSummary.RemainingTimeLimit': function (value) { return Math.min(value, 240); } });
    var src = 'devices/' + DevTest.UID + '/status';
    var cases = [
        ['UPS.PowerSummary.RemainingTimeLimit', 300, PS + 'RemainingTimeLimit', PS + 'RemainingTimeLimit=240',
            'read back other than asked'],
        ['UPS.PowerSummary.RemainingTimeLimit', 600, '', '', 'read back as the status already was'],
        ['UPS.PowerSummary.RemainingTimeLimit', 120, PS + 'RemainingTimeLimit', PS + 'RemainingTimeLimit=120', 'taken'],
        ['UPS.PowerConverter.Output.VoltageTransferRange', 1,
            OUTPUT + 'HighVoltageTransfer,' + OUTPUT + 'LowVoltageTransfer,' + OUTPUT + 'VoltageTransferRange',
            OUTPUT + 'HighVoltageTransfer=142|' + OUTPUT + 'LowVoltageTransfer=84|' + OUTPUT + 'VoltageTransferRange=1',
            'two device objects and the derived one'],
        ['UPS.PowerSummary.AudibleAlarm', 0, BATTERY_ALARM + ',' + PS + 'AudibleAlarm,' + PS + 'AudibleAlarmControl',
            BATTERY_ALARM + '=1|' + PS + 'AudibleAlarm=0|' + PS + 'AudibleAlarmControl=1', 'two controls in order']
    ];
    for (var k = 0; k < cases.length; k++) {
        var c = cases[k];
        Store.set('events', null);
        var writes = statusWrites(function () { Device.set(setting(c[0], c[1])); });
        assertEqual(writes, c[2], c[4] + ': leaves written');
        var carried = [];
        AcqTest.events(src).forEach(function (e) {
            for (var path in e.data) carried.push(path + '=' + e.data[path]);
        });
        assertEqual(carried.sort().join('|'), c[3], c[4] + ': events');
    }
});

// Every source of a status value: an event carries the change and the
// dump is written again after it.
test('status: every change raises its event and writes the dump, whoever read the value', function () {
    DevTest.fresh('status_follow');
    var device = settableDevice(), dumpFile = AcqTest.dumpFile('status_follow');
    var cases = [
        ['a driver step', function () { Acquisition.setData(device, { 'UPS.PowerSummary.PercentLoad': 40 }); },
            'UPS.PowerSummary.PercentLoad', 40],
        ['a set read back', function () { Acquisition.set(device, PS + 'RemainingTimeLimit', 360); }, PS + 'RemainingTimeLimit', 360],
        ['a derived value after a set', function () { Device.set(setting(PS + 'AudibleAlarm', 1)); }, PS + 'AudibleAlarm', 1]
    ];
    for (var k = 0; k < cases.length; k++) {
        var c = cases[k], before = File.status(dumpFile) ? JSON.parse(File.get(dumpFile)).time : 0;
        Store.set('events', null);
        System.sleep(2);
        c[1]();
        assertEqual(DevTest.status(c[2]), c[3], c[0] + ': stored');
        var carried = AcqTest.events('devices/' + DevTest.UID + '/status').filter(function (e) { return e.data[c[2]] === c[3]; });
        assertEqual(carried.length, 1, c[0] + ': one event carries it');
        assertTrue(JSON.parse(File.get(dumpFile)).time > before, c[0] + ': the dump is written after it');
    }
});

// A descriptor's values come to the pages with its reload, not one by one.
test('Device.getDevice: the derived values are stored with no status event of their own, then the reload', function () {
    DevTest.fresh('descriptor_quiet');
    var device = settableDevice();
    Acquisition.setData(device, { 'UPS.PowerSummary.iModel': '2000' }, false);
    Store.set('events', null);
    Device.getDevice(DevTest.UID);
    assertEqual(DevTest.status('System.Name'), 'Tavex 2L 2000', 'stored');
    var carried = AcqTest.events('devices/' + DevTest.UID + '/status').filter(function (e) { return e.data['System.Name'] !== undefined; });
    assertEqual(carried.length, 0, 'no status event carries it');
    assertEqual(AcqTest.events('system').filter(function (e) { return e.data.cmd == 'reload'; }).length, 1, 'the reload event');
});
