// The HID layer against simulated UPS units, in a run of its own
// (tests/CMakeLists.txt) that names two fixtures and a transfer log; the
// fixtures are the simulator's own field lists.
include('tests/hid_helpers.js');

var HidSim = {
    usb: new USB(),
    fixtures: envp.TARVO_USB_SIM_FIXTURE.split(':'),
    log: envp.TARVO_USB_SIM_LOG,
    control: envp.TARVO_USB_SIM_CONTROL,

    // A new layer, opened, on the simulated device made from fixture n.
    open: function (n) {
        var device = HidSim.usb.enumerate()[n];
        device.connection = HidSim.usb;
        device.uid = 'SIM' + n;
        var layer = new HidLayer(device);
        layer.open();
        return layer;
    },

    // The control transfers logged while body runs, as "request value index out" texts.
    transfers: function (body) {
        var before = HidSim.lines().length;
        body();
        var out = [], lines = HidSim.lines().slice(before);
        for (var k = 0; k < lines.length; k++) {
            var f = /^\S+ control \S+ (\S+) (\S+) (\S+) \S+ \S+ error=\d+ out=(.*) in=/.exec(lines[k]);
            if (f) out.push([f[1], f[2], f[3], f[4]].join(' '));
        }
        return out;
    },

    lines: function () {
        var text = File.exist(HidSim.log) ? File.get(HidSim.log) : '';
        return text ? text.replace(/\n$/, '').split('\n') : [];
    },

    getReports: function (transfers) {
        return transfers.filter(function (t) { return t.split(' ')[0] == '01'; }).map(function (t) {
            return t.split(' ')[1].substring(2);
        }).join();
    },

    // The line has run when this returns.
    command: function (line) {
        var file = new File(HidSim.control, 'ab');
        file.write(line + '\n');
        file.close();
        USB.runSimulatorControl();
    },

    // The HID elements the fixture's field lines stand for, by report key.
    expectedReports: function (fixturePath) {
        var reports = {}, lines = File.get(fixturePath).split('\n');
        for (var k = 0; k < lines.length; k++) {
            var w = lines[k].replace(/^\s+/, '').split(/\s+/);
            if (!/^[FIO]$/.test(w[0])) continue;
            var key = w[0] + String.leftPad(Number(w[1]), 3, '0');
            var list = reports[key] = reports[key] || [];
            var last = list[list.length - 1];
            var offset = last ? last.offset + last.size * last.count : 0;
            if (w[2] == '-') {
                list.push({ offset: offset, size: Number(w[3]), count: Number(w[4]) });
                continue;
            }
            var unit = HidLayer.units[Number(w[7])], flags = w[9].split(',');
            var element = {
                path: w[2], reportID: key, offset: offset, size: Number(w[3]),
                writable: flags.indexOf('const') < 0, constant: flags.indexOf('vol') < 0, notifiable: w[0] == 'I',
                unit: unit ? unit.unit : '??', exponent: unit ? Number(w[8]) - unit.exponent : 0,
                min: Number(w[5]), max: Number(w[6]), count: Number(w[4])
            };
            list.push(element);
        }
        return reports;
    }
};

test('sim: parsing each simulated UPS gives exactly its fixture field list', function () {
    for (var n = 0; n < HidSim.fixtures.length; n++) {
        var layer = HidSim.open(n), device = layer.device;
        layer.initObjectList();
        var expected = HidSim.expectedReports(HidSim.fixtures[n]), count = 0, longest = 0;
        var keys = [];
        for (var key in expected) {
            keys.push(key);
            for (var k = 0; k < expected[key].length; k++) {
                var e = expected[key][k];
                assertEqual(dump(device.reportList[key][k], 1, 100000), dump(e, 1, 100000), HidSim.fixtures[n] + ' ' + key + '#' + k);
                if (e.path) count++;
                if (e.path && key.charAt(0) == 'F') assertTrue(device.objectList[e.path] !== undefined, e.path + ' in objectList');
                longest = Math.max(longest, Math.ceil((e.offset + e.size * e.count) / 8) + 1);
            }
            assertEqual(device.reportList[key].length, expected[key].length, key + ' entries');
        }
        var parsedKeys = [];
        for (key in device.reportList) parsedKeys.push(key);
        assertEqual(parsedKeys.join(), keys.join(), 'report keys in order');
        assertEqual(device.objectCount, count, 'objectCount');
        assertEqual(layer.maxReportLength, longest, 'maxReportLength');
        layer.close();
    }
});

test('sim: open reads identification; values decode from the reports', function () {
    var compact = HidSim.open(0), device = compact.device;
    assertEqual([device.iManufacturer, device.iProduct, device.iSerialNumber, device.reportDescriptorIndex].join('|'),
        'Tavex|Tavex 4M|XXX|1', 'compact UPS: release 2.10, empty serial number');
    var cases = [
        ['UPS.PowerSummary.iProduct', 0, 'Tavex 4M'],
        ['UPS.PowerSummary.PresentStatus.ACPresent', 0, 1],
        ['UPS.PowerSummary.PresentStatus.Discharging', 0, 0],
        ['UPS.PowerSummary.RunTimeToEmpty', 0, 600],
        ['UPS.PowerSummary.Test', 0, 5],
        ['UPS.PowerSummary.PercentLoad', 0, 700],
        ['UPS.PowerSummary.ConfigVoltage', 2, 240],
        ['UPS.PowerSummary.ConfigVoltage', 3, undefined],
        ['UPS.PowerSummary.Temperature', 0, -5],
        ['UPS.PowerSummary.DelayBeforeShutdown', 0, -1],
        ['UPS.OutletSystem.Outlet[2].PresentStatus.Switchable', 0, 1],
        ['UPS.PowerConverter.Output.Voltage', 0, 230],
        ['UPS.PowerConverter.Output.Frequency', 0, null]
    ];
    for (var k = 0; k < cases.length; k++)
        assertEqual(compact.get(cases[k][0], cases[k][1]), cases[k][2], cases[k][0] + '[' + cases[k][1] + ']');
    compact.close();

    var full = HidSim.open(1);
    assertEqual([full.device.iProduct, full.device.iSerialNumber, full.device.reportDescriptorIndex].join('|'),
        'Tavex 2L|SIM2L15000001|0', 'packaged UPS');
    assertEqual(full.get('UPS.PowerSummary.iModel'), '1500', 'model string');
    assertEqual(full.get('UPS.BatterySystem.Battery.Voltage'), 13.6, 'exponent -2');
    assertEqual(full.get('UPS.PowerConverter.Input[1].Frequency'), 50, 'exponent -1');
    assertEqual(full.get('UPS.PowerConverter.Input[1].Current'), 1.5, 'ampere exponent -2');
    full.close();
});

test('sim: one GET_REPORT per report and session; constants once unless forced', function () {
    var layer = HidSim.open(0);
    layer.initObjectList();
    var transfers = HidSim.transfers(function () {
        layer.startSession();
        layer.get('UPS.PowerSummary.RemainingCapacity');
        layer.get('UPS.PowerSummary.RunTimeToEmpty');
        layer.get('UPS.PowerSummary.iProduct');
        layer.get('UPS.PowerSummary.RunTimeToEmpty');
    });
    assertEqual(HidSim.getReports(transfers), '0C,01', 'two reads of one report cost one GET_REPORT');
    assertEqual(transfers.length, 3, 'and the string element one GET_DESCRIPTOR');
    var before = layer.session;
    while (new Date().getTime() <= before) System.sleep(1);
    transfers = HidSim.transfers(function () {
        layer.startSession();
        layer.get('UPS.PowerSummary.RunTimeToEmpty');
        layer.get('UPS.PowerSummary.iProduct');
    });
    assertEqual(HidSim.getReports(transfers), '0C', 'a new session reads the volatile report, not the constant');
    transfers = HidSim.transfers(function () {
        assertEqual(layer.get('UPS.PowerSummary.iProduct', 0, true), 'Tavex 4M', 'forced');
    });
    assertEqual(HidSim.getReports(transfers), '01', 'force reads the constant again');
    var runTime = layer.get('UPS.PowerSummary.RunTimeToEmpty');
    layer.initObjectList();
    transfers = HidSim.transfers(function () {
        assertEqual(layer.get('UPS.PowerSummary.RunTimeToEmpty'), runTime, 'a new parse makes elements without values');
    });
    assertEqual(HidSim.getReports(transfers), '0C', 'which read their report again in the same session');
    layer.close();
});

// The kernel passes class requests only to the claimed interface: wIndex
// is its number and every write carries the whole report.
test('sim: writes reach the device as whole reports', function () {
    var layer = HidSim.open(0);
    layer.initObjectList();
    var cases = [
        // path, value, field, SET_REPORT "value index out", read back
        ['UPS.OutletSystem.Outlet[2].PresentStatus.Switchable', 0, 0, '0330 0000 3001', 0],
        ['UPS.OutletSystem.Outlet[2].DelayBeforeStartup', 120, 0, '0331 0000 31ffff7800', 120],
        ['UPS.PowerSummary.ConfigVoltage', [225, undefined, 235], 0, '0351 0000 51e1e6eb', 225],
        ['UPS.PowerSummary.ConfigVoltage', 200, 1, '0351 0000 51e1c8eb', 200],
        ['UPS.PowerSummary.Test', 2, 0, '0350 0000 50e215', 2],
        ['UPS.PowerSummary.RemainingCapacityLimit', 95, 0, '030D 0000 0d5f', 90],
        ['UPS.PowerSummary.Temperature', -20, 0, '0352 0000 52ecffffff', -20]
    ];
    for (var k = 0; k < cases.length; k++) {
        var c = cases[k], result;
        var transfers = HidSim.transfers(function () { result = layer.set(c[0], c[1], c[2]); });
        var sets = transfers.filter(function (t) { return t.split(' ')[0] == '09'; });
        assertEqual(sets.length, 1, c[0] + ' one SET_REPORT');
        assertEqual(sets[0].substring(3), c[3], c[0] + ' sent');
        assertEqual(result, c[4], c[0] + ' read back');
    }
    layer.close();
    var fresh = HidSim.open(0);
    assertEqual(fresh.get('UPS.OutletSystem.Outlet[2].PresentStatus.Switchable'), 0, 'the 1-bit write reached the device');
    assertEqual(fresh.get('UPS.PowerSummary.ConfigVoltage', 2), 235, 'array write reached the device');
    fresh.close();
});

test('sim: an outlet restart delay is written and read back on both units', function () {
    for (var n = 0; n < 2; n++) {
        var layer = HidSim.open(n), path = 'UPS.OutletSystem.Outlet[2].DelayBeforeStartup';
        layer.initObjectList();
        assertEqual(layer.set(path, 45), 45, 'unit ' + n);
        HidSim.command(n + ':set ' + path + ' -1');
        layer.close();
    }
});

test('sim: stalled reports', function () {
    var layer = HidSim.open(0);
    layer.initObjectList();
    HidSim.command('stall F012');
    var lines = HidTest.logs(function () {
        assertEqual(layer.get('UPS.PowerSummary.RemainingCapacity', 0, true), null, 'get gives null');
    });
    assertTrue(/^HidLayer\|Error: get\('UPS.PowerSummary.RemainingCapacity'\): Unable to retrieve object in report 'F012': 'Unable to send request to device 'SIM0' -> USB.send: /.test(lines[0]),
        'logged: ' + lines[0]);
    HidSim.command('stall F013');
    assertThrows(function () { layer.set('UPS.PowerSummary.RemainingCapacityLimit', 30); },
        function (e) { return /^Unable to send request to device 'SIM0' -> USB\.send: /.test(e); }, 'set propagates');
    HidSim.command('clear');
    assertEqual(layer.get('UPS.PowerSummary.RemainingCapacity', 0, true), 100, 'readable again');
    layer.close();
});

// Over the whole run: each SET_REPORT went to interface 0 and was as long as
// the device's answer to a GET_REPORT of that report.
test('sim: every SET_REPORT in the transfer log is a whole report to the interface', function () {
    var lines = File.get(envp.TARVO_USB_SIM_LOG).split('\n'), lengths = {}, sets = [];
    for (var k = 0; k < lines.length; k++) {
        var f = /^(\S+) control (\S\S) (\S\S) (\S+) (\S+) (\S+) \S+ error=(\d+) out=\S* in=(\S*)/.exec(lines[k]);
        if (!f) continue;
        var report = f[1] + ' ' + f[4];
        if (f[2] == 'A1' && f[3] == '01' && f[7] == '0') lengths[report] = f[8].length / 2;
        if (f[2] == '21' && f[3] == '09') sets.push({ report: report, index: f[5], length: parseInt(f[6], 16) });
    }
    assertTrue(sets.length >= 8, 'writes logged: ' + sets.length);
    for (k = 0; k < sets.length; k++) {
        assertEqual(sets[k].index, '0000', sets[k].report + ' wIndex');
        assertEqual(sets[k].length, lengths[sets[k].report], sets[k].report + ' length');
    }
});
