// Acquisition end to end on two UPS units with firmware habits (its own run,
// tests/CMakeLists.txt): one without report ids, whose reports cross the wire
// without an id byte, and one whose logical limits are short unsigned numbers
// and that leaves the HID descriptor request unanswered.
include('tests/acquisition_helpers.js');

var PLAIN = 0, FIRMWARE = 1, AC = 'UPS.PowerSummary.PresentStatus.ACPresent';

function unit(n) {
    return Acquisition.getDevice(n);
}

function transferLines(pattern) {
    return File.get(envp.TARVO_USB_SIM_LOG).split('\n').filter(function (line) { return pattern.test(line); });
}

test('firmware habits: both units are parsed, listed and acquired', function () {
    AcqTest.fresh('firmware');
    Acquisition.start();
    assertTrue(AcqTest.runUntil(function () {
        return unit(FIRMWARE) && [PLAIN, FIRMWARE].every(function (n) {
            return Store.get(['devices', unit(n).uid, 'state', 'initialized']) === true && AcqTest.status(unit(n).uid, AC) === 1;
        });
    }), 'both initialized with their status');
    assertEqual(unit(PLAIN).iSerialNumber + ' ' + unit(FIRMWARE).iSerialNumber, 'PLAIN0001 FIRMWARE0001');

    var plain = unit(PLAIN).uid, firmware = unit(FIRMWARE).uid;
    assertEqual(Object.keys(unit(PLAIN).reportList).join(), 'F000,I000', 'one report of each kind, report 0');
    assertEqual([AcqTest.status(plain, 'UPS.PowerSummary.RemainingCapacity'), AcqTest.status(plain, 'UPS.PowerSummary.RunTimeToEmpty'),
        AcqTest.status(plain, 'UPS.PowerSummary.PercentLoad')].join(), '100,1200,40', 'values of report 0');

    var objects = unit(FIRMWARE).objectList;
    assertEqual(objects['UPS.PowerSummary.PercentLoad'].max + ' ' + objects['UPS.PowerSummary.RunTimeToEmpty'].max, '255 65535',
        'limits 0xFF and 0xFFFF read unsigned');
    assertEqual([AcqTest.status(firmware, 'UPS.PowerSummary.PercentLoad'), AcqTest.status(firmware, 'UPS.PowerSummary.RunTimeToEmpty'),
        AcqTest.status(firmware, 'UPS.PowerConverter.Input[1].Voltage'), AcqTest.status(firmware, 'UPS.PowerConverter.Output.Voltage')].join(),
        '200,40000,230,229', 'values above the signed range read as they are');
    assertTrue(transferLines(/^sim-usb:1 control 81 06 210. 0000 0009 .* error=31/).length > 0, 'the HID descriptor request went unanswered');
    assertTrue(transferLines(/^sim-usb:1 control 80 06 0200 0000 0022 .* error=0/).length > 0, 'the configuration descriptor gave the length');
});

test('firmware habits: both units are polled through a mains cut', function () {
    var plain = unit(PLAIN).uid, firmware = unit(FIRMWARE).uid;
    AcqTest.sim('mains off');
    try {
        assertTrue(AcqTest.runUntil(function () {
            return AcqTest.status(plain, AC) === 0 && AcqTest.status(firmware, AC) === 0 &&
                AcqTest.status(firmware, 'UPS.PowerConverter.Input[1].Voltage') === 0;
        }), 'the cut reached both units');
        assertEqual(AcqTest.status(plain, 'UPS.PowerSummary.PresentStatus.Discharging'), 1);
    } finally {
        AcqTest.sim('mains on');
    }
    assertTrue(AcqTest.runUntil(function () {
        return AcqTest.status(plain, AC) === 1 && AcqTest.status(firmware, AC) === 1;
    }), 'and the return');
});

test('firmware habits: a report without id is written whole and read back', function () {
    var device = unit(PLAIN), path = 'UPS.OutletSystem.Outlet[2].DelayBeforeStartup';
    var before = transferLines(/ control 21 09 /).length;
    assertEqual(device.driver.set(device, path, 30), 30, 'read back');
    var sets = transferLines(/ control 21 09 /).slice(before);
    assertEqual(sets.length, 1, 'one SET_REPORT');
    assertTrue(/^sim-usb:0 control 21 09 0300 0000 000B .* error=0 out=02030564b00428ffff1e00 /.test(sets[0]), sets[0]);
    AcqTest.sim('0:set ' + path + ' -1');
    Acquisition.stop();
});
