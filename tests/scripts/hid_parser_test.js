// Report-descriptor parser: paths, report keys, offsets, units, limits.
include('tests/hid_helpers.js');

// UPS > PowerConverter > Input[1] with a feature voltage, two input status
// bits (one an array) and input padding.
var HID_CONVERTER_INPUT = [
    ['PAGE', 0x84], ['USAGE', 0x04], ['COLLECTION', 0x01],
    ['USAGE', 0x16], ['COLLECTION', 0x00],
    ['USAGE', 0x1A], ['COLLECTION', 0x81],
    ['REP_ID', 0x31], ['USAGE', 0x30], ['UNIT', 0x00F0D121, 4], ['EXPONENT', 5],
    ['LOG_MIN', 0], ['LOG_MAX', 0x7FFF, 2], ['REP_SIZE', 16], ['REP_COUNT', 1], ['FEATURE', 0x82],
    ['UNIT', 0], ['EXPONENT', 0], ['USAGE', 0x61], ['USAGE', 0x6D], ['REP_SIZE', 1], ['REP_COUNT', 3], ['INPUT', 0x03],
    ['REP_COUNT', 5], ['REP_SIZE', 1], ['INPUT', 0x03],
    ['END_COLLECTION'], ['END_COLLECTION'], ['END_COLLECTION']
];

test('parser: converter input elements, report keys and padding', function () {
    var layer = HidTest.parsed(HID_CONVERTER_INPUT), device = layer.device;
    var voltage = device.objectList['UPS.PowerConverter.Input[1].Voltage'];
    assertEqual(dump(voltage, 1, 1000),
        '{"path": "UPS.PowerConverter.Input[1].Voltage", "reportID": "F049", "offset": 0, "size": 16, ' +
        '"writable": true, "constant": false, "notifiable": false, "unit": "V", "exponent": -2, ' +
        '"min": 0, "max": 32767, "count": 1}', 'voltage element');
    assertEqual(HidTest.layout(device, 'I049'),
        'UPS.PowerConverter.Input[1].Good@0/1x1 UPS.PowerConverter.Input[1].Used@1/1x2 -@3/1x5', 'input report');
    var used = device.reportList.I049[1];
    assertEqual([used.unit, used.exponent, used.notifiable, used.constant, used.writable].join(), ',0,true,true,false', 'used flags');
    assertEqual(device.objectList['UPS.PowerConverter.Input[1].Good'], undefined, 'input elements stay out of objectList');
    assertEqual(device.objectCount, 3, 'objectCount counts every report type');
    assertEqual(layer.maxReportLength, 3, 'longest report plus the id byte');
    assertEqual(dump(device.reportList.I049[2], 1, 1000), '{"offset": 3, "size": 1, "count": 5}', 'padding element');
});

test('parser: unit exponents and unit codes', function () {
    var cases = [
        // items before the voltage usage, expected unit and exponent
        [[['UNIT', 0x00F0D121, 4], ['EXPONENT', 0x0E]], 'V', -9],
        [[['UNIT', 0], ['EXPONENT', 0x0E]], '', -2],
        [[['EXPONENT', 0x0E]], '??', 0],
        [[], '??', 0],
        [[['UNIT', 0x00001001, 4], ['EXPONENT', 0x07]], 's', 7],
        [[['UNIT', 0x0000D121, 4], ['EXPONENT', 8]], 'VA', -15],
        [[['UNIT', 0x12345678, 4], ['EXPONENT', 2]], '??', 0]
    ];
    for (var k = 0; k < cases.length; k++) {
        var items = [['PAGE', 0x84], ['USAGE', 0x04], ['COLLECTION', 1]].concat(cases[k][0],
            [['USAGE', 0x30], ['REP_SIZE', 8], ['REP_COUNT', 1], ['FEATURE', 0x82], ['END_COLLECTION']]);
        var element = HidTest.parsed(items).device.objectList['UPS.Voltage'];
        assertEqual(element.unit + ' ' + element.exponent, cases[k][1] + ' ' + cases[k][2], 'case ' + k);
    }
    var noExponent = HidTest.parsed([['PAGE', 0x84], ['USAGE', 0x31], ['UNIT', 0x00100001, 4], ['REP_SIZE', 8],
        ['REP_COUNT', 1], ['FEATURE', 0x82]]).device.objectList.Current;
    assertEqual(noExponent.unit, 'A', 'unit without exponent');
    assertTrue(!('exponent' in noExponent), 'no Unit Exponent seen: exponent unset');
});

test('parser: collection indexes, 4-byte usages and names outside the tables', function () {
    var cases = [
        // collection type, usage items inside, expected path
        [0x82, [['USAGE', 0x30]], 'Outlet[2].Voltage'],
        [0xE6, [['USAGE', 0x30]], 'Outlet[a].Voltage'],
        [0xFF, [['USAGE', 0x30]], 'Outlet[z].Voltage'],
        [0xE4, [['USAGE', 0x30]], 'Outlet[100].Voltage'],
        [0x02, [['USAGE', 0x30]], 'Outlet.Voltage'],
        [0x7F, [['USAGE', 0x30]], 'Outlet.Voltage'],
        [0x82, [['USAGE', 0x99]], 'Outlet[2].(0x0084/0x99)'],
        [0x82, [['USAGE', 0x00]], '-'],
        [0x81, [['USAGE', 0xFFFF0068, 4]], 'Outlet[1].EmergencyStop'],
        [0x81, [['USAGE', 0x008500D0, 4]], 'Outlet[1].ACPresent'],
        [0x81, [['USAGE', 0xFFFF00A4, 4]], 'Outlet[1].undefined'],
        [0x81, [['USAGE', 0x12340001, 4]], 'Outlet[1].(0x1234/0x01)'],
        [0x81, [['USAGE', 0xFFFF1234, 4]], 'Outlet[1].(0xFFFF/0x1234)']
    ];
    for (var k = 0; k < cases.length; k++) {
        var items = [['PAGE', 0x84], ['USAGE', 0x20], ['COLLECTION', cases[k][0]]].concat(cases[k][1],
            [['REP_SIZE', 8], ['REP_COUNT', 1], ['FEATURE', 0x82], ['END_COLLECTION']]);
        var device = HidTest.parsed(items).device;
        assertEqual(HidTest.layout(device, 'F000').split('@')[0], cases[k][2], 'case ' + k);
    }
    var unknownCollection = HidTest.parsed([['PAGE', 0x84], ['USAGE', 0x99], ['COLLECTION', 0x82], ['USAGE', 0x30],
        ['REP_SIZE', 8], ['REP_COUNT', 1], ['FEATURE', 0x82]]).device;
    assertTrue('(0x0084/0x99)[2].Voltage' in unknownCollection.objectList, 'unknown collection usage with index');
});

// A maximum reads as unsigned while the minimum is not negative: firmware
// writes 255 as the one byte 0xFF.
test('parser: logical limits are sign-extended by their data length', function () {
    var cases = [
        // logical minimum item, logical maximum item, expected min and max
        [['LOG_MIN', undefined], ['LOG_MAX', 0xFF, 1], 0, 255],
        [['LOG_MIN', 0xFF, 1], ['LOG_MAX', 0xFF, 1], -1, -1],
        [['LOG_MAX', 0xFF, 1], ['LOG_MIN', 0xFF, 1], -1, -1],
        [['LOG_MIN', 0, 1], ['LOG_MAX', 0xFFFF, 2], 0, 65535],
        [['LOG_MIN', 0x80, 1], ['LOG_MAX', 0x7F, 1], -128, 127],
        [['LOG_MIN', 0x8000, 2], ['LOG_MAX', 0xFFFF, 2], -32768, -1],
        [['LOG_MIN', 0x800000, 4], ['LOG_MAX', 0x7FFFFFFF, 4], 0x800000, 2147483647],
        [['LOG_MIN', 0xFFFFFFFF, 4], ['LOG_MAX', 0x80000000, 4], -1, -2147483648],
        [['LOG_MIN', 0, 1], ['LOG_MAX', 0xFFFF, 4], 0, 65535]
    ];
    for (var k = 0; k < cases.length; k++) {
        var element = HidTest.parsed([['PAGE', 0x84], ['LOG_MIN', 5], cases[k][0], cases[k][1], ['USAGE', 0x30],
            ['REP_SIZE', 8], ['REP_COUNT', 1], ['FEATURE', 0x82]]).device.objectList.Voltage;
        assertEqual(element.min + ' ' + element.max, cases[k][2] + ' ' + cases[k][3], 'case ' + k);
    }
});

test('parser: formatValue sign-extends 1 to 4 bytes', function () {
    var cases = [[0x7F, 1, 127], [0x80, 1, -128], [0xFF, 1, -1], [0x8000, 2, -32768], [0x7FFF, 2, 32767],
        [0xFFFFFF, 3, -1], [0x800000, 3, -8388608], [0xFFFFFFFF, 4, -1], [0x80000000, 4, -2147483648],
        [0x7FFFFFFF, 4, 2147483647], [-5, 2, -5]];
    for (var k = 0; k < cases.length; k++)
        assertEqual(HidLayer.formatValue(cases[k][0], cases[k][1]), cases[k][2], 'case ' + k);
});

test('parser: groups, counts and report offsets', function () {
    var device = HidTest.parsed([
        ['PAGE', 0x84], ['USAGE', 0x04], ['COLLECTION', 1],
        ['REP_ID', 5], ['REP_SIZE', 8], ['REP_COUNT', 0], ['USAGE', 0x30], ['FEATURE', 0x82],
        ['REP_COUNT', 1], ['FEATURE', 0x82],
        ['USAGE', 0x57], ['REP_SIZE', 16], ['FEATURE', 0x82],
        ['USAGE', 0x57], ['REP_SIZE', 24], ['FEATURE', 0x82],
        ['REP_ID', 6], ['USAGE', 0x31], ['USAGE', 0x32], ['REP_SIZE', 8], ['REP_COUNT', 1], ['FEATURE', 0x82],
        ['REP_COUNT', 2], ['FEATURE', 0x82],
        ['REP_ID', 5], ['OUTPUT', 0x02],
        ['END_COLLECTION']
    ]).device;
    // Count 0 makes nothing and keeps the pending Voltage usage for the next group.
    assertEqual(HidTest.layout(device, 'F005'),
        'UPS.Voltage@0/8x1 UPS.DelayBeforeShutdown@8/16x1 UPS.DelayBeforeShutdown@24/24x1', 'report 5');
    assertEqual(device.objectList['UPS.DelayBeforeShutdown'].size, 24, 'the later group of one path wins');
    // The second usage of report 6 stays pending and names the next item, whose
    // last usage takes all its fields.
    assertEqual(HidTest.layout(device, 'F006'), 'UPS.Current@0/8x1 UPS.Frequency@8/8x2', 'report 6');
    assertEqual(HidTest.layout(device, 'O005'), '-@0/8x2', 'output report of its own');
    var keys = [];
    for (var key in device.reportList) keys.push(key);
    assertEqual(keys.join(), 'F005,F006,O005', 'report keys in order of first appearance');
});

test('parser: a descriptor without report ids and unknown items', function () {
    var lines = HidTest.logs(function () {
        var device = HidTest.parsed([['PAGE', 0x85], ['PHY_MAX', 0x1234, 2], ['USAGE', 0x66], ['REP_SIZE', 8],
            ['REP_COUNT', 1], ['INPUT', 0x02], ['STRING', 7]]).device;
        assertEqual(HidTest.layout(device, 'I000'), 'RemainingCapacity@0/8x1', 'report key I000');
    });
    assertEqual(lines.join('\n'), 'HIDParser|Unknown item: 0x1234\nHIDParser|Unknown item: 0x0007', 'unknown items logged');
});

test('parser: malformed descriptors end with an error or a partial list', function () {
    var head = [['PAGE', 0x84], ['USAGE', 0x04], ['COLLECTION', 1], ['USAGE', 0x30], ['REP_SIZE', 8], ['REP_COUNT', 1],
        ['FEATURE', 0x82]];
    var layer = new HidLayer({ uid: 'MALFORMED' });
    assertThrows(function () {
        layer.parseReportDescriptor(HidTest.descriptor(head.concat([['COLLECTION', 0]])));
    }, function (e) { return typeof e == 'string'; }, 'collection without usage');
    assertEqual(HidTest.layout(layer.device, 'F000'), 'UPS.Voltage@0/8x1', 'elements before the error stay');
    assertEqual(layer.maxReportLength, 2, 'a parse that started sets maxReportLength');

    var cut = HidTest.descriptor(head.concat([['USAGE', 0x31], ['FEATURE', 0x82], ['REP_SIZE', 16, 4]]));
    layer.parseReportDescriptor(cut.substring(0, cut.length - 2));
    assertEqual(HidTest.layout(layer.device, 'F000'), 'UPS.Voltage@0/8x1 UPS.Current@8/8x1', 'an item cut short ends the parse');

    var unbalanced = HidTest.descriptor([['END_COLLECTION'], ['END_COLLECTION']].concat(head));
    layer.parseReportDescriptor(unbalanced);
    assertEqual(HidTest.layout(layer.device, 'F000'), 'UPS.Voltage@0/8x1', 'extra end collections are harmless');

    var absurd = [[['REP_COUNT', 0xFFFFFFFF, 4]], [['REP_SIZE', 0x7FFFFFFF, 4]], [['REP_SIZE', 255], ['REP_COUNT', 2057]]];
    for (var k = 0; k < absurd.length; k++) {
        assertThrows(function () {
            layer.parseReportDescriptor(HidTest.descriptor(head.concat(absurd[k], [['USAGE', 0x31], ['FEATURE', 0x82]])));
        }, function (e) { return /bytes long/.test(e); }, 'absurd report ' + k);
        assertTrue(layer.maxReportLength <= 0xFFFF, 'report length stays transferable ' + k);
    }
    var largest = HidTest.parsed(head.concat([['REP_SIZE', 255], ['REP_COUNT', 2055], ['USAGE', 0x31], ['FEATURE', 0x82]]));
    assertEqual(largest.maxReportLength, 65506, 'a long but transferable report is kept');
});
