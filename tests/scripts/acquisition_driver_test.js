// The power-device driver on the simulated UPS, its steps run one by one
// (no scheduler): start and the uid, the road init -> full -> summary, the
// measure countdown, failures through reset to a stop, single reads and
// writes, and the vendor protocol reads.
include('tests/acquisition_helpers.js');

// The simulated UPS, listed through the real driver and data handler.
function simUps(name) {
    AcqTest.fresh(name);
    var link = Acquisition.protocolLinks.USB, entry = link.enumerate()[0];
    entry.type = 'hid_pdc';
    entry.connection = link;
    return Acquisition.setDevice(entry);
}

// One step: the driver's answer, which then becomes the state at once.
function step(device) {
    var next = device.driver.getData(device);
    if (next) device.state = next.state;
    return next ? next.state + '/' + next.msDelay : String(next);
}

function stateValue(device, key) {
    return Store.get(['devices', device.uid, 'state', key]);
}

test('driver: start opens the UPS, takes the uid from product and serial, and lists its capabilities', function () {
    var device = simUps('drv_start');
    assertEqual(device.uid, AcqTest.SIM_UID, 'first 10 of SHA-1("Tavex 2L_#SIM2L15000001")');
    assertEqual(device.name, 'Tavex 2L / 1500');
    assertEqual(device.state, 'init');
    assertEqual(JSON.stringify(device.config), '{"type":"hid_pdc"}');
    assertEqual(JSON.stringify(Store.get(['devices', device.uid, 'capabilities'])),
        '{"protectionMode":"local","shutdownDelay":false,"deviceSettings":true,"outletControl":true}');
    assertEqual(stateValue(device, 'initialized'), false, 'not initialized before its first full step');
    Acquisition.removeDevice(device);
    assertEqual(device.connected, false, 'removal closes the connection');
});

test('driver: init, full, then summaries; measures on the first summary and every sixth after it', function () {
    var device = simUps('drv_road'), uid = device.uid;
    assertEqual(step(device), 'full/0', 'init');
    assertEqual(AcqTest.status(uid, 'System.Name'), 'Tavex 2L / 1500');
    assertEqual(AcqTest.status(uid, 'UPS.PowerSummary.iSerialNumber'), 'SIM-2L1500-0001');
    assertTrue(stateValue(device, 'init') > 0, 'init time');
    assertEqual(step(device), 'summary/2000', 'full');
    assertEqual(AcqTest.status(uid, 'UPS.PowerSummary.PresentStatus.ACPresent'), 1);
    assertEqual(AcqTest.status(uid, 'UPS.BatterySystem.Battery.ManufacturerDate'), 22186, 'full step reads every report');
    assertEqual(stateValue(device, 'initialized'), true);

    var seen = [];
    for (var k = 1; k <= 7; k++) {
        AcqTest.sim('set UPS.PowerSummary.PercentLoad ' + (40 + k));
        assertEqual(step(device), 'summary/2000', 'summary ' + k);
        seen.push(AcqTest.status(uid, 'UPS.PowerSummary.PercentLoad'));
    }
    assertEqual(seen.join(), '41,41,41,41,41,41,47', 'the load as each summary left it');
    assertTrue(stateValue(device, 'base') >= stateValue(device, 'full'), 'summary time');

    AcqTest.sim('mains off');
    step(device);
    assertEqual(AcqTest.status(uid, 'UPS.PowerSummary.PresentStatus.ACPresent'), 0, 'status bits every summary');
    AcqTest.sim('mains on');
    step(device);

    // A path the full step did not read is not polled, even when it changes.
    delete device.readValues['UPS.PowerSummary.PresentStatus.Overload'];
    AcqTest.sim('set UPS.PowerSummary.PresentStatus.Overload 1');
    step(device);
    AcqTest.sim('set UPS.PowerSummary.PresentStatus.Overload 0');
    assertEqual(AcqTest.status(uid, 'UPS.PowerSummary.PresentStatus.Overload'), 0);
    Acquisition.removeDevice(device);
});

// A summary step compares the reports' bytes with those of the last one and
// looks at the values only when they differ: a change that another read
// brought into the layer's cache first must reach the store all the same.
test('driver: a UPS at rest delivers nothing; a change is delivered even when another read saw it first', function () {
    var device = simUps('drv_rest'), uid = device.uid, AC_PATH = 'UPS.PowerSummary.PresentStatus.ACPresent';
    step(device);
    step(device);
    step(device);
    var delivered = [], sendData = device.sendData;
    device.sendData = function (record, data, fresh) {
        delivered.push(Object.keys(data).join());
        sendData(record, data, fresh);
    };
    step(device);
    step(device);
    assertEqual(delivered.join('|'), '|', 'two steps at rest: nothing new');
    AcqTest.sim('mains off');
    assertEqual(device.hidLayer.get(AC_PATH, 0, true), 0, 'read by another path first');
    assertEqual(AcqTest.status(uid, AC_PATH), 1);
    step(device);
    assertEqual(AcqTest.status(uid, AC_PATH), 0, 'the step delivers the change');
    step(device);
    assertEqual(delivered[delivered.length - 1], '', 'and then nothing again');
    AcqTest.sim('mains on');
    step(device);
    assertEqual(AcqTest.status(uid, AC_PATH), 1, 'mains back');
});

test('driver: a failed read resets and re-initialises; two resets without a read stop the device', function () {
    var device = simUps('drv_reset'), uid = device.uid;
    step(device);
    step(device);
    Store.set(['devices', uid, 'state', 'updated'], 1);
    AcqTest.sim('stall F006');
    var result, logs = AcqTest.logs(function () { result = step(device); });
    assertEqual(result, 'reset/1000', 'an unanswered summary read');
    assertTrue(logs.indexOf("HidPdc|Error: while getting data from device '" + uid +
        "': \"Error while getting 'UPS.PowerSummary.PresentStatus.ACPresent'\"") >= 0, logs.join('\n'));
    assertEqual(stateValue(device, 'updated'), 1, 'a failed step is no sign of life');
    assertEqual(step(device), 'init/1000', 'first reset');
    assertEqual(device.connected, false, 'the reset closed the connection');
    AcqTest.sim('clear');
    assertEqual(step(device), 'full/0', 'the re-initialisation');
    assertEqual(device.resetCount, 1, 'an init alone does not clear the count');
    assertEqual(step(device), 'summary/2000');
    assertEqual(device.resetCount, 0, 'a read of the status values does');
    assertTrue(stateValue(device, 'updated') > 1, 'and refreshes the update time');

    AcqTest.sim('unplug');
    try {
        assertEqual(step(device), 'reset/1000', 'reads fail');
        assertEqual(step(device), 'init/1000');
        assertEqual(step(device), 'reset/1000', 'the open fails');
        logs = AcqTest.logs(function () { result = step(device); });
        assertEqual(result, 'stopped/1000', 'second reset');
        assertTrue(logs.indexOf("HidPdc|Device '" + uid + "' acquisition failed") >= 0, logs.join('\n'));
        logs = AcqTest.logs(function () { Acquisition.stopDevice(device); });
        assertTrue(logs.indexOf("HidPdc|Stop acquisition for device '" + uid + "'") >= 0, logs.join('\n'));
        assertEqual(Acquisition.getDevice(uid), undefined, 'a stopped device is removed');
        assertEqual(Store.get(['devices', uid]), undefined, 'and its store entry');
    } finally {
        AcqTest.sim('plug');
    }
});

test('driver: a state it does not know gives null and delivers nothing', function () {
    var device = simUps('drv_unknown');
    var delivered = [];
    device.sendData = function (d, data) { delivered.push(JSON.stringify(data)); };
    device.state = 'pending';
    assertEqual(device.driver.getData(device), null);
    assertEqual(delivered.join(), '');
    Acquisition.removeDevice(device);
});

// Each case: sim commands before the steps, and the road the steps take.
test('driver: a full read that misses status values fails, and so do re-inits that never read them', function () {
    var cases = [
        ['stall F006', 'full/0,reset/1000,init/1000,full/0,reset/1000,stopped/1000'],
        ['stall F012', 'full/0,reset/1000,init/1000,full/0,reset/1000,stopped/1000'],
        ['stall F001|stall F006|stall F012', 'full/0,reset/1000,init/1000,full/0,reset/1000,stopped/1000'],
        ['delay F006 5000', 'full/0,reset/1000,init/1000,full/0,reset/1000,stopped/1000'],
        ['stall F001', 'full/0,summary/2000,summary/2000,summary/2000,summary/2000,summary/2000']
    ];
    for (var i = 0; i < cases.length; i++) {
        var device = simUps('drv_full_' + i), road = [], delivered = [];
        var commands = cases[i][0].split('|');
        for (var c = 0; c < commands.length; c++) AcqTest.sim(commands[c]);
        device.sendData = function (d, data, fresh) { delivered.push(fresh); };
        try {
            for (var k = 0; k < 6 && device.state != 'stopped'; k++) road.push(step(device));
        } finally {
            AcqTest.sim('clear');
        }
        assertEqual(road.join(), cases[i][1], cases[i][0]);
        if (device.state == 'stopped') assertEqual(delivered.indexOf(true), -1, cases[i][0] + ': nothing delivered as read');
        Acquisition.removeDevice(device);
    }
});

test('driver: the communication time-out stops a device whose re-inits succeed but whose reads keep failing', function () {
    var device = simUps('drv_timeout');
    step(device);
    step(device);
    device.lastRead -= device.driver.COMMUNICATION_TIMEOUT + 1;
    device.resetCount = 0;
    assertEqual(device.driver.resetStep(device).state, 'stopped', 'one reset is enough once the time-out has passed');
    Acquisition.removeDevice(device);
});

test('driver: set answers the value read back; acquisition stores that value', function () {
    var device = simUps('drv_set'), driver = device.driver, path = 'UPS.PowerSummary.RemainingCapacityLimit', result;
    var logs = AcqTest.logs(function () { result = driver.set(device, path, 150); });
    assertEqual(result, 100, 'the UPS keeps its limit of 100');
    assertTrue(logs.indexOf("HidPdc|Set '" + path + "' = 150") >= 0, logs.join('\n'));
    assertEqual(driver.get(device, path), 100);
    assertEqual(Acquisition.set(device, path, 30), 30);
    assertEqual(Acquisition.set(device, path, 120), 100, 'acquisition answers the read-back');
    assertEqual(AcqTest.status(device.uid, path), 100, 'and keeps it as the status');
    assertEqual(AcqTest.events('devices/' + device.uid + '/status').length > 0, true, 'an event carries it');
    driver.set(device, path, 20);

    var bare = { uid: 'NOLAYER' };
    logs = AcqTest.logs(function () {
        assertEqual(driver.get(bare, path), null);
        assertEqual(driver.set(bare, path, 1), undefined);
    });
    assertEqual(logs.join('\n'), "HidPdc|Error: Device 'NOLAYER' hidLayer is not defined\nHidPdc|Set '" + path +
        "' = 1\nHidPdc|Error: Device 'NOLAYER' hidLayer is not defined");
    Acquisition.removeDevice(device);
});

// The status holds a write's read-back while the driver's last read, and
// the report bytes of its last poll, are older: a value the UPS takes back
// before the next step must not be left in the status because it equals
// them. Each case: sim commands after the take-back, and the path they
// change meanwhile.
test('driver: a path written since the last step is read again and handed over, even unchanged', function () {
    var OUTLET = 'UPS.OutletSystem.Outlet[2].', cases = [
        ['alone: its report answers as at the last step', []],
        ['while another field of its report runs down', ['set ' + OUTLET + 'DelayBeforeReboot 30000']]
    ];
    for (var k = 0; k < cases.length; k++) {
        var device = simUps('drv_written_' + k), uid = device.uid, what = cases[k][0];
        step(device);
        step(device);
        step(device);
        assertEqual(Acquisition.set(device, OUTLET + 'DelayBeforeStartup', 30), 30, what);
        assertEqual(AcqTest.status(uid, OUTLET + 'DelayBeforeStartup'), 30, what + ': the read-back is stored');
        AcqTest.sim('set ' + OUTLET + 'DelayBeforeStartup -1');
        cases[k][1].forEach(AcqTest.sim);
        try {
            step(device);
            assertEqual(AcqTest.status(uid, OUTLET + 'DelayBeforeStartup'), -1, what + ': the next step reads it back');
        } finally {
            AcqTest.sim('set ' + OUTLET + 'DelayBeforeReboot -1');
        }
        Acquisition.removeDevice(device);
    }
});

test('driver: vendor protocol reads convert integer formats and never show or keep the password', function () {
    AcqTest.fresh('drv_zarn');
    var driver = Acquisition.loadDriver('hid_pdc'), reads = [], kept = {};
    var answers = { 0xE500: '\x01', 0xE503: 300, 0xE048: '00:11', 0xE501: 's3cret', 0x1234: '\x05\x01' };
    var device = {
        uid: 'ZARNUPS',
        zarnLayer: { readMono: function (id, channel) { reads.push(hex(id, 4) + '/' + channel); return { value: answers[id], size: 2 }; } },
        sendData: function (record, data, fresh) {
            assertEqual(fresh, false, 'no sign of a step');
            for (var path in data) kept[path] = data[path];
        }
    };
    assertEqual(driver.getZarn(device, 'ZARN_ID_SEC_MODE'), null, 'nothing before the device is initialized');
    assertEqual(reads.length, 0);
    Store.set(['devices', 'ZARNUPS', 'state', 'initialized'], true);

    var cases = [
        ['ZARN_ID_SEC_MODE', 0, 1, 'UPS.Security.Mode', 1,
            "HidPdc|Convert 'ZARN_ID_SEC_MODE' ZARN object from binary format to format I1 -> 1\n" +
            "HidPdc|Get ZARN 'ZARN_ID_SEC_MODE' (ZARN.E500) on ch#0 -> 'UPS.Security.Mode' = 1 (01)"],
        ['ZARN_ID_SESSION_TIME', 0, 300, 'UPS.Security.Session.RemainingTime', 300,
            "HidPdc|Get ZARN 'ZARN_ID_SESSION_TIME' (ZARN.E503) on ch#0 -> 'UPS.Security.Session.RemainingTime' = 300 (012C)"],
        ['ZARN_ID_ETHERNET_1_MAC_ADDRESS', 2, '00:11', 'System.Ethernet[1].MacAddress', '00:11',
            "HidPdc|Get ZARN 'ZARN_ID_ETHERNET_1_MAC_ADDRESS' (ZARN.E048/2) on ch#2 -> 'System.Ethernet[1].MacAddress' = '00:11'"],
        ['ZARN_ID_SET_PASSWORD', 0, 's3cret', 'UPS.Security.Password', undefined,
            "HidPdc|Get ZARN 'ZARN_ID_SET_PASSWORD' (ZARN.E501) on ch#0 -> 'UPS.Security.Password' = ***"],
        [0x1234, 0, '\x05\x01', undefined, undefined, '']
    ];
    for (var k = 0; k < cases.length; k++) {
        var c = cases[k], value;
        var logs = AcqTest.logs(function () { value = driver.getZarn(device, c[0], c[1]); });
        assertEqual(value, c[2], 'value of ' + c[0]);
        if (c[3]) assertEqual(kept[c[3]], c[4], 'handed over as status of ' + c[0]);
        assertEqual(logs.join('\n'), c[5], 'log of ' + c[0]);
    }
    assertEqual(reads.join(), 'E500/0,E503/0,E048/2,E501/0,1234/0');
    assertEqual(driver.getZarn(device, 'ZARN_ID_SEC_MODE'), 1);
    assertEqual(AcqTest.logs(function () { driver.getZarn(device, 'ZARN_ID_SEC_MODE'); }).length, 1, 'an unchanged value is not logged again');
});

test('driver: a record made from a settings entry asks for a forced scan and is left as it was', function () {
    AcqTest.fresh('drv_entry');
    var driver = Acquisition.loadDriver('hid_pdc'), entry = { type: 'hid_pdc', uid: 'FROMSETTINGS' };
    assertEqual(driver.start(entry, function () {}).state, 'scan');
    assertEqual(entry.state, undefined, 'no state');
    assertEqual(entry.config, undefined, 'no config');
    assertEqual(Acquisition.listedUids().length, 0, 'the driver scans nothing itself');
    assertEqual(Acquisition.setDevice(entry), entry, 'listed as its settings entry');
    var found = Acquisition.getDevice(AcqTest.SIM_UID);
    assertTrue(found && found.connected, 'the present UPS is listed by the scan');
    assertEqual(Acquisition.scanList[AcqTest.SIM_UID].serialNumber, 'SIM2L15000001');
    Acquisition.removeDevice(found);
    Acquisition.removeDevice(entry);
    Modules.stopAll();
    assertEqual(Modules.get('hid_pdc'), driver, 'the registry stops the driver module without a device');
});
