// Report access over a scripted connection: caching, retries, partial
// writes, open and close, descriptor reads, and the access mutex.
include('tests/hid_helpers.js');

var HID_FAKE_UPS = [
    ['PAGE', 0x84], ['USAGE', 0x04], ['COLLECTION', 1], ['USAGE', 0x24], ['COLLECTION', 0],
    ['LOG_MIN', 0], ['LOG_MAX', 255, 2], ['REP_SIZE', 8], ['REP_COUNT', 1],
    ['REP_ID', 1], ['USAGE', 0xFE], ['FEATURE', 0x02],
    ['USAGE', 0x40], ['UNIT', 0x00F0D121, 4], ['EXPONENT', 7], ['REP_SIZE', 16], ['LOG_MAX', 0xFFFF, 4], ['FEATURE', 0x02],
    ['REP_ID', 2], ['PAGE', 0x85], ['UNIT', 0], ['EXPONENT', 0], ['REP_SIZE', 8], ['LOG_MAX', 100],
    ['USAGE', 0x66], ['FEATURE', 0x83], ['USAGE', 0x66], ['INPUT', 0x83],
    ['USAGE', 0x68], ['UNIT', 0x00001001, 4], ['REP_SIZE', 16], ['LOG_MAX', 0xFFFF, 4], ['FEATURE', 0x83],
    ['REP_ID', 3], ['PAGE', 0x84], ['USAGE', 0x02], ['COLLECTION', 2],
    ['PAGE', 0x85], ['USAGE', 0xD0], ['USAGE', 0x44], ['USAGE', 0x45], ['UNIT', 0], ['REP_SIZE', 1], ['REP_COUNT', 3],
    ['LOG_MAX', 1], ['FEATURE', 0x83], ['REP_COUNT', 5], ['FEATURE', 0x03],
    ['END_COLLECTION'],
    ['REP_ID', 4], ['PAGE', 0x84], ['REP_SIZE', 16], ['REP_COUNT', 3], ['LOG_MAX', 0x7FFF, 2],
    ['USAGE', 0x55], ['USAGE', 0x56], ['USAGE', 0x57], ['FEATURE', 0x82],
    ['REP_ID', 5], ['EXPONENT', 0x0E], ['REP_SIZE', 8], ['REP_COUNT', 1], ['LOG_MAX', 255, 2], ['USAGE', 0x35], ['FEATURE', 0x82],
    ['REP_ID', 6], ['EXPONENT', 0], ['REP_COUNT', 3], ['USAGE', 0x30], ['FEATURE', 0x82],
    ['REP_COUNT', 1], ['USAGE', 0x31], ['FEATURE', 0x82],
    ['REP_ID', 7], ['REP_SIZE', 1], ['LOG_MAX', 1], ['USAGE', 0x6C], ['FEATURE', 0x82], ['REP_COUNT', 7], ['FEATURE', 0x03],
    ['REP_SIZE', 8], ['REP_COUNT', 1], ['LOG_MAX', 255, 2], ['USAGE', 0x61], ['FEATURE', 0x82],
    ['REP_ID', 8], ['FEATURE', 0x03], ['USAGE', 0x6D], ['FEATURE', 0x82],
    ['REP_ID', 254], ['USAGE', 0x58], ['FEATURE', 0x82],
    ['REP_ID', 255], ['USAGE', 0x59], ['FEATURE', 0x82],
    ['END_COLLECTION'], ['END_COLLECTION']
];

function hidFakeReports() {
    return {
        1: HidTest.bytes([1, 3, 0xE6, 0x00]),
        2: HidTest.bytes([2, 87, 0x10, 0x0E]),
        3: HidTest.bytes([3, 0x03]),
        4: HidTest.bytes([4, 0, 0, 20, 0, 0xFF, 0xFF]),
        5: HidTest.bytes([5, 50]),
        6: HidTest.bytes([6, 1, 2, 3, 4]),
        7: HidTest.bytes([7, 0x00, 1]),
        8: HidTest.bytes([8, 0, 9]),
        254: HidTest.bytes([254, 1]),
        255: HidTest.bytes([255, 2])
    };
}

function hidFakeUps() {
    var device = HidTest.fakeDevice(HID_FAKE_UPS, hidFakeReports());
    device.connection.strings[3] = 'Fake UPS 1500';
    var layer = new HidLayer(device);
    layer.initObjectList();
    device.connection.log = [];
    return layer;
}

function hidNextSession(layer) {
    layer.startSession();
}

function hidGetReports(device) {
    var ids = [];
    for (var k = 0; k < device.connection.log.length; k++)
        if (device.connection.log[k].request == 0x01) ids.push(device.connection.log[k].value & 0xFF);
    return ids.join();
}

function hidSetReports(device) {
    var out = [];
    for (var k = 0; k < device.connection.log.length; k++) {
        var r = device.connection.log[k];
        if (r.request == 0x09) out.push(HidTest.codes(r.bytes).join(' ') + ' @' + r.index + ' v' + hex(r.value, 4));
    }
    return out.join(', ');
}

test('access: one GET_REPORT per report and session, values decoded', function () {
    var layer = hidFakeUps(), device = layer.device;
    assertEqual(layer.maxReportLength, 7, 'longest report plus id');
    assertEqual(layer.get('UPS.PowerSummary.RemainingCapacity'), 87, 'read before any session');
    assertEqual(layer.get('UPS.PowerSummary.RemainingCapacity'), 87, 'without a session every get reads');
    assertEqual(hidGetReports(device), '2,2', 'no session, no cache');
    device.connection.log = [];
    layer.startSession();
    assertEqual(layer.get('UPS.PowerSummary.RemainingCapacity'), 87, 'capacity');
    assertEqual(layer.get('UPS.PowerSummary.RunTimeToEmpty'), 3600, 'run time from the same answer');
    assertEqual(layer.get('UPS.PowerSummary.PresentStatus.Charging'), 1, 'status bit');
    assertEqual(layer.get('UPS.PowerSummary.PresentStatus.Discharging'), 0, 'status bit');
    assertEqual(layer.get('UPS.PowerSummary.DelayBeforeShutdown'), -1, 'beyond the logical maximum');
    assertEqual(hidGetReports(device), '2,3,4', 'one GET_REPORT per report in a session');
    var request = device.connection.log[0];
    assertEqual([request.requestType, request.value, request.index, request.length].join(), '161,770,0,7', 'GET_REPORT setup');
    device.connection.reports[2] = HidTest.bytes([2, 40, 0, 0]);
    hidNextSession(layer);
    assertEqual(layer.get('UPS.PowerSummary.RemainingCapacity'), 40, 'a new session reads again');
    assertEqual(layer.get('UPS.PowerSummary.Unknown'), null, 'unknown path');
    assertEqual(layer.get('UPS.PowerSummary.RunTimeToEmpty', 1), undefined, 'field beyond the count');
    assertEqual(hidGetReports(device), '2,3,4,2', 'neither of the last two reads');
    // The wall clock set back an hour: the next session still reads again.
    var wallNow = Date.now;
    Date.now = function () { return wallNow() - 3600000; };
    try {
        device.connection.reports[2] = HidTest.bytes([2, 39, 0, 0]);
        hidNextSession(layer);
        assertEqual(layer.get('UPS.PowerSummary.RemainingCapacity'), 39, 'a session after the step reads again');
    } finally {
        Date.now = wallNow;
    }
});

// A UPS at rest answers the same bytes step after step: such an answer
// keeps the decoded values, a changed byte is decoded, and a report with a
// string index reads its string with every answer.
test('access: an answer with the bytes last decoded keeps its values; a change and strings are read anew', function () {
    var layer = hidFakeUps(), device = layer.device;
    layer.startSession();
    assertEqual(layer.get('UPS.PowerSummary.RunTimeToEmpty'), 3600);
    hidNextSession(layer);
    assertEqual(layer.get('UPS.PowerSummary.RemainingCapacity'), 87, 'the same bytes');
    assertEqual(layer.get('UPS.PowerSummary.RunTimeToEmpty'), 3600, 'and the rest of the report');
    device.connection.reports[2] = HidTest.bytes([2, 87, 0x20, 0x0E]);
    hidNextSession(layer);
    assertEqual(layer.get('UPS.PowerSummary.RemainingCapacity'), 87, 'an unchanged byte of a changed report');
    assertEqual(layer.get('UPS.PowerSummary.RunTimeToEmpty'), 3616, 'the changed field');
    assertEqual(hidGetReports(device), '2,2,2', 'one read a session');
    layer.get('UPS.PowerSummary.ConfigVoltage', 0, true);
    layer.get('UPS.PowerSummary.ConfigVoltage', 0, true);
    assertEqual(device.connection.transfers(0x06), 2, 'the string index report reads its string each time');
});

test('access: constants are read once per layer unless forced', function () {
    var layer = hidFakeUps(), device = layer.device;
    layer.startSession();
    assertEqual(layer.get('UPS.PowerSummary.iProduct'), 'Fake UPS 1500', 'string element');
    assertEqual(device.objectList['UPS.PowerSummary.iProduct'].iValue.join(), '3', 'string index kept');
    assertEqual(layer.get('UPS.PowerSummary.ConfigVoltage'), 230, 'constant');
    device.connection.reports[1] = HidTest.bytes([1, 3, 0xF0, 0x00]);
    hidNextSession(layer);
    assertEqual(layer.get('UPS.PowerSummary.ConfigVoltage'), 230, 'cached in a later session');
    assertEqual(hidGetReports(device), '1', 'read once');
    assertEqual(device.connection.transfers(0x06), 1, 'one string read');
    assertEqual(layer.get('UPS.PowerSummary.ConfigVoltage', 0, true), 240, 'force reads again');
    assertEqual(hidGetReports(device), '1,1', 'forced read');
});

test('access: a wrong report id is retried once after a pause', function () {
    var layer = hidFakeUps(), device = layer.device;
    device.connection.answers[2] = [HidTest.bytes([3, 1, 1, 1])];
    var start = new Date().getTime();
    var lines = HidTest.logs(function () {
        assertEqual(layer.get('UPS.PowerSummary.RemainingCapacity'), 87, 'second answer taken');
    });
    assertTrue(new Date().getTime() - start >= 1000, 'paused 1000 ms');
    assertEqual(lines.join(), "HidLayer|Error: Wrong answer get report returned: '03 01 01 01' - retries = 1", 'logged');
    device.connection.answers[2] = [HidTest.bytes([3, 1]), HidTest.bytes([0, 1])];
    device.connection.log = [];
    HidTest.logs(function () {
        assertEqual(layer.getReport('F002'), null, 'two wrong answers');
    });
    assertEqual(hidGetReports(device), '2,2', 'two tries only');
    device.connection.failing[0x01] = 'stalled';
    device.connection.log = [];
    assertThrows(function () { layer.getReport(2); }, function (e) {
        return e == "Unable to send request to device 'FAKE' -> stalled";
    }, 'a failed transfer propagates');
    assertEqual(hidGetReports(device), '2', 'and is not retried');
    lines = HidTest.logs(function () {
        assertEqual(layer.get('UPS.PowerSummary.RemainingCapacity', 0, true), null, 'get never throws');
        assertEqual(layer.get('UPS.PowerSummary.ModuleReset'), null, 'report 255');
    });
    assertEqual(lines.join('\n'), "HidLayer|Error: get('UPS.PowerSummary.RemainingCapacity'): Unable to retrieve object in report " +
        "'F002': 'Unable to send request to device 'FAKE' -> stalled'", 'failures of reports 254 and 255 are not logged');
});

// The kernel passes class requests only to the claimed interface, which
// wIndex names: set reads the report, changes the field's bits and sends the
// whole report back.
test('access: set writes the whole report to the interface and reads back', function () {
    var layer = hidFakeUps(), device = layer.device, model = device.connection;
    device.interfaceNumber = 1;
    var cases = [
        // path, value, field, SET_REPORT sent, value returned
        ['UPS.PowerSummary.DelayBeforeStartup', 120, 0, '4 0 0 120 0 255 255 @1 v0304', 120],
        ['UPS.PowerSummary.PercentLoad', 0.29, 0, '5 29 @1 v0305', 0.29],
        ['UPS.PowerSummary.Voltage', [5, undefined, 7], 0, '6 5 2 7 4 @1 v0306', 5],
        ['UPS.PowerSummary.Voltage', 9, 2, '6 1 2 9 4 @1 v0306', 9],
        ['UPS.PowerSummary.Voltage', [8, 9], 1, '6 1 8 9 4 @1 v0306', 8],
        ['UPS.PowerSummary.Switchable', 1, 0, '7 1 1 @1 v0307', 1],
        ['UPS.PowerSummary.Good', 3, 0, '7 0 3 @1 v0307', 3],
        ['UPS.PowerSummary.DelayBeforeReboot', [1, 2, 3], 0, '4 1 0 2 0 3 0 @1 v0304', 1]
    ];
    var original = {};
    for (var id in model.reports) original[id] = model.reports[id];
    for (var k = 0; k < cases.length; k++) {
        var c = cases[k];
        for (id in original) model.reports[id] = original[id];
        model.log = [];
        var result = layer.set(c[0], c[1], c[2]);
        assertEqual(hidSetReports(device), c[3], 'sent, case ' + k);
        assertTrue(Math.abs(result - c[4]) < 1e-9, 'read back, case ' + k + ': ' + result);
        var report = model.reports[model.log[1].value & 0xFF];
        assertEqual(HidTest.codes(report).join(' ') + ' @1 v' + hex(model.log[1].value, 4), c[3], 'device report, case ' + k);
        assertEqual(model.log[0].index + ',' + model.log[2].index, '1,1', 'GET_REPORTs to the interface, case ' + k);
        assertEqual(hidGetReports(device).split(',').length, 2, 'one read and one read-back, case ' + k);
    }
});

test('access: set failures', function () {
    var layer = hidFakeUps(), device = layer.device;
    var lines = HidTest.logs(function () {
        assertEqual(layer.set('UPS.Nothing', 1), null, 'unknown path');
    });
    assertEqual(lines.join(), 'HidLayer|Error: Object UPS.Nothing not available', 'logged');
    device.connection.answers[4] = [HidTest.bytes([1]), HidTest.bytes([1])];
    HidTest.logs(function () {
        assertEqual(layer.set('UPS.PowerSummary.DelayBeforeStartup', 1), false, 'report unreadable');
    });
    device.connection.failing[0x09] = 'write refused';
    assertThrows(function () { layer.set('UPS.PowerSummary.DelayBeforeStartup', 1); },
        function (e) { return /write refused$/.test(e); }, 'a failed write propagates');
    delete device.objectList;
    assertThrows(function () { layer.set('UPS.PowerSummary.DelayBeforeStartup', 1); },
        function (e) { return e === 'HidLayer not initialized'; }, 'no object list');
});

test('access: getAll walks the feature reports and gives up after three failures', function () {
    var layer = hidFakeUps(), device = layer.device;
    layer.startSession();
    layer.getAll();
    assertEqual(hidGetReports(device), '1,2,3,4,5,6,7', 'skips F254, F255 and a report led by padding');
    assertEqual(device.objectList['UPS.PowerSummary.Used'].value, undefined, 'padding-led report not read');
    device.connection.log = [];
    hidNextSession(layer);
    layer.getAll();
    assertEqual(hidGetReports(device), '2,3,4,5,6,7', 'a report led by a known constant is not read again');

    device.connection.failing[0x01] = 'gone';
    device.connection.log = [];
    hidNextSession(layer);
    var lines = HidTest.logs(function () { layer.getAll(); });
    assertEqual(hidGetReports(device), '2,3,4', 'stops after the third failure');
    assertEqual(lines[lines.length - 1], 'HidLayer|Error: Cancel getAll() activity: errorCount=3', 'cancel logged');
    assertTrue(lines[1].indexOf("Error: getAll() / Error#1: Unable to retrieve 'UPS.PowerSummary.RemainingCapacity' [#F002] on 'FAKE'") > 0,
        'failure logged: ' + lines[1]);
});

test('access: open reads identification, close ends the connection', function () {
    var cases = [
        // serial number string, bcdDevice, expected serial, expected descriptor index
        ['AB-12 3', 0x0210, 'AB123', 1],
        ['', 0x0100, 'XXX', 0],
        ['S_n/9', 0x0300, 'S_n9', 0]
    ];
    for (var k = 0; k < cases.length; k++) {
        var device = HidTest.fakeDevice(HID_FAKE_UPS, hidFakeReports()), model = device.connection;
        device.connected = false;
        model.strings = { 1: 'Maker', 2: 'Fake UPS', 3: cases[k][0] };
        model.deviceDescriptor = model.deviceDescriptor.substring(0, 12) +
            String.fromCharCode(cases[k][1] & 0xFF, cases[k][1] >> 8) + model.deviceDescriptor.substring(14);
        var layer = new HidLayer(device);
        assertEqual(layer.open(), true, 'open, case ' + k);
        assertEqual([device.iManufacturer, device.iProduct, device.iSerialNumber, device.reportDescriptorIndex].join('|'),
            ['Maker', 'Fake UPS', cases[k][2], cases[k][3]].join('|'), 'identification, case ' + k);
        assertEqual(device.hidLayer, layer, 'linked both ways');
    }
    var request = model.log[0];
    assertEqual([request.requestType, request.request, request.value, request.index, request.length].join(), '128,6,256,0,18',
        'device descriptor request');
    assertEqual(layer.open(), true, 'open again while connected');
    assertEqual(model.opened, 1, 'no second USB open');
    assertEqual(layer.get('UPS.PowerSummary.RemainingCapacity'), 87, 'object list built by the first get');
    layer.close();
    assertEqual([device.connected, model.closed, device.objectList, device.reportList, device.objectCount].join(), 'false,1,,,',
        'maps deleted');
    assertThrows(function () { layer.request({}); }, function (e) { return e === "Device 'FAKE' is not connected"; }, 'closed');
    var second = new HidLayer(device);
    assertEqual(second.open(), true, 'a new layer opens the same connection again');
    assertEqual(model.opened, 2, 'second USB open');

    model.failing[0x06] = 'no strings';
    device.connected = false;
    var lines = HidTest.logs(function () {
        assertThrows(function () { new HidLayer(device).open(); }, function (e) { return /no strings$/.test(e); },
            'a failed device descriptor read propagates');
    });
    model.deviceDescriptor = HidTest.bytes([18, 1, 0, 2, 0, 0, 0, 64, 0, 0, 0, 0, 0, 1, 1, 2, 3, 1]);
    var reads = 0;
    model.send = (function (send) {
        return function (d, r) {
            if (r.request == 0x06 && (r.value >> 8) == 3) throw new Error('string ' + (++reads));
            return model.deviceDescriptor;
        };
    })(model.send);
    device.connected = false;
    device.iProduct = 'kept';
    delete device.iSerialNumber;
    lines = HidTest.logs(function () { new HidLayer(device).open(); });
    assertEqual(lines.length, 3, 'each unreadable string is logged');
    assertTrue(lines[1].indexOf("HidLayer|Error: Unable to read 'iProduct': ") === 0, lines[1]);
    assertEqual(device.iProduct + ' ' + device.iSerialNumber, 'kept XXX', 'unread fields stay, serial cleaned');
});

test('access: report descriptor reads', function () {
    var items = [['PAGE', 0x84], ['USAGE', 0x04], ['COLLECTION', 1]];
    for (var k = 0; k < 1100; k++) items.push(['USAGE', 0x30], ['REP_SIZE', 8], ['REP_COUNT', 1]);
    items.push(['FEATURE', 0x82], ['END_COLLECTION']);
    var device = HidTest.fakeDevice(items), model = device.connection;
    device.reportDescriptorIndex = 1;
    var layer = new HidLayer(device);
    layer.initObjectList();
    var blocks = [];
    for (k = 0; k < model.log.length; k++)
        blocks.push(hex(model.log[k].value, 4) + '/' + hex(model.log[k].index, 4) + '/' + model.log[k].length);
    var size = model.reportDescriptor.length;
    assertTrue(size > 0x1000, 'fixture longer than one block');
    assertEqual(blocks.join(), '2101/0000/9,2201/0000/4096,2201/1000/' + (size - 0x1000), 'HID descriptor, then blocks of 0x1000');
    assertEqual(model.log[1].requestType, 0x81, 'class descriptors go to the interface');
    assertEqual(HidTest.layout(device, 'F000'), 'UPS.Voltage@0/8x1', 'parsed');

    device = HidTest.fakeDevice(items);
    device.connection.descriptorAnswer = function (type, index, request) {
        if (type == 0x21) throw new Error('no HID descriptor');
        return device.connection.reportDescriptor.substr(request.index, request.length);
    };
    device.reportDescriptorSize = size;
    var lines = HidTest.logs(function () { new HidLayer(device).initObjectList(); });
    assertEqual(lines.join('\n'), 'HidLayer|Error: Error when reading HID report descriptor\n' +
        'HidLayer|Warning: Unable to get report descriptor with HID report request, try another method', 'fallback logged');
    assertTrue('UPS.Voltage' in device.objectList, 'preset size used');

    delete device.reportDescriptorSize;
    var failed = new HidLayer(device);
    lines = HidTest.logs(function () { failed.initObjectList(); });
    assertEqual(lines[2], 'HidLayer|Error: Unable to get the report descriptor size', 'no size at all');
    assertEqual(failed.maxReportLength, undefined, 'nothing parsed');
    device.connection.failing[0x06] = 'unplugged';
    device.reportDescriptorSize = 10;
    lines = HidTest.logs(function () { failed.initObjectList(); });
    assertTrue(lines[2].indexOf('HidLayer|Error: Unable to get and parse report descriptor: ') === 0, 'never throws: ' + lines[2]);
});

test('access: every transfer holds the access mutex, released after failures', function () {
    var layer = hidFakeUps(), device = layer.device, model = device.connection;
    var held = { depth: 0, unguarded: 0 };
    layer.accessMutex = {
        lock: function () { held.depth++; return 1; },
        unlock: function () { held.depth--; return 1; }
    };
    model.send = (function (send) {
        return function (d, r) {
            if (held.depth < 1) held.unguarded++;
            return send(d, r);
        };
    })(model.send);
    layer.startSession();
    layer.getAll();
    layer.set('UPS.PowerSummary.DelayBeforeStartup', 7);
    model.failing[0x09] = 'refused';
    assertThrows(function () { layer.set('UPS.PowerSummary.DelayBeforeStartup', 8); });
    model.failing[0x01] = 'gone';
    HidTest.logs(function () { layer.get('UPS.PowerSummary.RemainingCapacity', 0, true); });
    assertEqual(held.unguarded, 0, 'transfers without the mutex');
    assertEqual(held.depth, 0, 'every lock released');
    assertTrue(new HidLayer({}).accessMutex instanceof Mutex, 'each layer makes its own Mutex');
});

// The interrupt pipe's reports as a connection hands them over, each answer
// a byte string or an error of the USB class.
function hidPipe(layer, answers) {
    var asked = [];
    layer.device.connection.getAnswer = function (device, request) {
        asked.push(request.length + '/' + request.timeout);
        var next = answers.shift();
        if (typeof next != 'number') return next;
        var error = new Error('USB.getAnswer: ERROR! Unable to read endpoint\nendPoint=0x81 length=0x0002\nError ' + next);
        error.code = next;
        throw error;
    };
    return asked;
}

test('access: input reports wake only when a declared one changes; a lost one is logged, a failed pipe throws', function () {
    var layer = hidFakeUps();
    var asked = hidPipe(layer, [HidTest.bytes([2, 80]), HidTest.bytes([2, 80]), HidTest.bytes([3, 1]), HidTest.bytes([2, 79]), 121]);
    var keys = [];
    for (var k = 0; k < 5; k++) keys.push(String(layer.readInput(500)));
    assertEqual(keys.join(), 'I002,null,null,I002,null', 'new, repeat, not an input report, changed, none in time');
    assertEqual(asked[0], '2/500', 'a buffer for the longest input report, id byte included');
    assertEqual(hidGetReports(layer.device), '', 'no control transfer');

    hidPipe(layer, [122]);
    var logs = HidTest.logs(function () { assertEqual(layer.readInput(500), null); });
    assertTrue(logs.join().indexOf('longer than 2 bytes and is lost') >= 0, logs.join());
    hidPipe(layer, [1167]);
    assertThrows(function () { layer.readInput(500); }, function (e) { return /^Unable to read input report [\s\S]*Error 1167$/.test(errorText(e)); });

    // Without report ids the wire carries the data alone.
    var plain = HidTest.parsed([['PAGE', 0x85], ['USAGE', 0xD0], ['REP_SIZE', 1], ['REP_COUNT', 1], ['LOG_MAX', 1], ['INPUT', 0x83],
        ['REP_COUNT', 15], ['INPUT', 0x03]]);
    plain.device.connected = true;
    plain.device.connection = {};
    asked = hidPipe(plain, [HidTest.bytes([1, 0])]);
    assertEqual(plain.readInput(500) + ' ' + asked[0], 'I000 2/500');
    assertEqual(new HidLayer({ reportList: {} }).inputLength(), 0, 'no input reports, nothing to read');
});
