// The data handler: status changes, alarm levels and keys, events and their
// purge, and the status dump, on records of a scripted driver.
include('tests/acquisition_helpers.js');

var NO_USB = { acquisition: { scan: { usb: false } } };

function freshWithUps(name, uid) {
    AcqTest.fresh(name, NO_USB);
    Acquisition.loadDriver('scripted', AcqTest.scriptedDriver());
    return AcqTest.listed(uid || 'UPS1');
}

function setStatus(device, status) {
    Store.set(['devices', device.uid, 'status'], null);
    Store.set(['devices', device.uid, 'status'], status);
    Store.set('alarms', null);
}

// The alarms one delivery adds, as "level|path/value" texts.
function alarmsOf(device, status) {
    Acquisition.setData(device, status);
    var alarms = Store.get('alarms', {}), found = [];
    for (var key in alarms) {
        var fields = alarms[key].split('|');
        assertEqual(fields[2], device.uid, 'alarm source');
        found.push(fields[1] + '|' + fields[3]);
    }
    return found.sort().join(' ');
}

test('alarms: levels by path and value; a first value alarms only when abnormal', function () {
    var device = freshWithUps('alm_levels');
    var AC = 'UPS.PowerSummary.PresentStatus.ACPresent', OUT2 = 'UPS.OutletSystem.Outlet[2].PresentStatus.SwitchOnOff';
    var cases = [
        // status before, delivery, alarms
        [{}, { 'UPS.PowerSummary.PresentStatus.ACPresent': 1 }, ''],
        [{}, { 'UPS.PowerSummary.PresentStatus.ACPresent': 0 }, '2|' + AC + '/0'],
        [{ 'UPS.PowerSummary.PresentStatus.ACPresent': 1 }, { 'UPS.PowerSummary.PresentStatus.ACPresent': 0 }, '2|' + AC + '/0'],
        [{ 'UPS.PowerSummary.PresentStatus.ACPresent': 0 }, { 'UPS.PowerSummary.PresentStatus.ACPresent': 1 }, '1|' + AC + '/1'],
        [{ 'UPS.PowerSummary.PresentStatus.ACPresent': 1 }, { 'UPS.PowerSummary.PresentStatus.ACPresent': '1' }, ''],
        [{ 'UPS.PowerSummary.PresentStatus.Good': 1 }, { 'UPS.PowerSummary.PresentStatus.Good': 0 }, '3|UPS.PowerSummary.PresentStatus.Good/0'],
        [{}, { 'UPS.PowerSummary.PresentStatus.ShutdownImminent': 1 }, '3|UPS.PowerSummary.PresentStatus.ShutdownImminent/1'],
        [{ 'UPS.PowerSummary.PresentStatus.Overload': 1 }, { 'UPS.PowerSummary.PresentStatus.Overload': 0 }, '1|UPS.PowerSummary.PresentStatus.Overload/0'],
        [{ 'UPS.PowerSummary.PresentStatus.NeedReplacement': 0 }, { 'UPS.PowerSummary.PresentStatus.NeedReplacement': 1 },
            '3|UPS.PowerSummary.PresentStatus.NeedReplacement/1'],
        [{ 'UPS.PowerSummary.PresentStatus.Overload': 0 }, { 'UPS.PowerSummary.PresentStatus.Overload': 2 }, '1|UPS.PowerSummary.PresentStatus.Overload/2'],
        [{ 'UPS.OutletSystem.Outlet[2].FlowID': 1, 'UPS.OutletSystem.Outlet[2].PresentStatus.SwitchOnOff': 1 },
            { 'UPS.OutletSystem.Outlet[2].PresentStatus.SwitchOnOff': 0 }, '1|' + OUT2 + '/0'],
        [{ 'UPS.OutletSystem.Outlet[2].FlowID': '1', 'UPS.OutletSystem.Outlet[2].PresentStatus.SwitchOnOff': 0 },
            { 'UPS.OutletSystem.Outlet[2].PresentStatus.SwitchOnOff': 1 }, ''],
        [{ 'UPS.OutletSystem.Outlet[3].FlowID': 2, 'UPS.OutletSystem.Outlet[3].PresentStatus.SwitchOnOff': 1 },
            { 'UPS.OutletSystem.Outlet[3].PresentStatus.SwitchOnOff': 0 }, ''],
        [{ 'UPS.OutletSystem.Outlet[3].PresentStatus.SwitchOnOff': 1 },
            { 'UPS.OutletSystem.Outlet[3].FlowID': '1', 'UPS.OutletSystem.Outlet[3].PresentStatus.SwitchOnOff': 0 },
            '1|UPS.OutletSystem.Outlet[3].PresentStatus.SwitchOnOff/0'],
        [{ 'System.CommunicationLost': 0 }, { 'System.CommunicationLost': 1 }, '4|System.CommunicationLost/1'],
        [{ 'System.RunTimeToShutdown': 60 }, { 'System.RunTimeToShutdown': 30 }, '2|System.RunTimeToShutdown/30'],
        [{ 'System.RunTimeToShutdown': 30 }, { 'System.RunTimeToShutdown': 0 }, '3|System.RunTimeToShutdown/0'],
        [{ 'System.RunTimeToShutdown': 30 }, { 'System.RunTimeToShutdown': -1 }, ''],
        [{ 'UPS.PowerSummary.PercentLoad': 10 }, { 'UPS.PowerSummary.PercentLoad': 90 }, '']
    ];
    for (var k = 0; k < cases.length; k++) {
        setStatus(device, cases[k][0]);
        assertEqual(alarmsOf(device, cases[k][1]), cases[k][2], 'case ' + k + ': ' + JSON.stringify(cases[k][1]));
    }
});

test('alarms: the record form, consecutive keys in one batch, and no key ever reused', function () {
    var device = freshWithUps('alm_keys');
    setStatus(device, { 'UPS.PowerSummary.PresentStatus.Good': 1, 'UPS.PowerSummary.PresentStatus.Overload': 0 });
    var before = new Date().getTime();
    Acquisition.setData(device, {
        'UPS.PowerSummary.PresentStatus.ACPresent': 0, 'UPS.PowerSummary.PresentStatus.Good': 0,
        'UPS.PowerSummary.PresentStatus.Overload': 1
    });
    var alarms = Store.get('alarms'), keys = [], records = [];
    for (var key in alarms) {
        keys.push(Number(key.substring(1)));
        records.push(alarms[key]);
    }
    keys.sort();
    assertEqual(keys.length, 3);
    assertEqual(keys[0] % 100, 0, 'the batch time rounded down to 100 ms');
    assertTrue(keys[0] <= before + 100 && keys[0] > before - 100, 'the batch time');
    assertEqual((keys[1] - keys[0]) + ',' + (keys[2] - keys[0]), '1,2', 'consecutive');
    var date = records[0].split('|')[0];
    assertEqual(alarms['@' + keys[0]], date + '|2|UPS1|UPS.PowerSummary.PresentStatus.ACPresent/0', 'record, in path order');
    assertEqual(alarms['@' + keys[2]], date + '|3|UPS1|UPS.PowerSummary.PresentStatus.Overload/1');

    Acquisition.setData(device, { 'UPS.PowerSummary.PresentStatus.ACPresent': 1, 'UPS.PowerSummary.PresentStatus.Good': 1 });
    assertEqual(AcqTest.alarmList().length, 5, 'a second batch adds to the first');

    // Keys already taken in the window are skipped, whoever took them.
    Store.set('alarms', null);
    Store.set('alarms', { '@5000': 'a', '@5001': 'b', '@5003': 'c' });
    var keyed = Acquisition.storeAlarms(5000, ['x', 'y']);
    assertEqual(JSON.stringify(keyed), '{"@5002":"x","@5004":"y"}');
    assertEqual(AcqTest.alarmList().join(' '), '@5000=a @5001=b @5002=x @5003=c @5004=y');
});

test('status: loose comparison, nulls remove paths, one event with the changes, update time on every delivery', function () {
    var device = freshWithUps('alm_status'), statusSrc = 'devices/UPS1/status';
    setStatus(device, { 'UPS.PowerSummary.PercentLoad': 10, 'UPS.PowerSummary.RemainingCapacity': 90 });
    Store.set('events', null);
    Store.set(['devices', 'UPS1', 'state', 'updated'], 1);
    Acquisition.setData(device, { 'UPS.PowerSummary.PercentLoad': '10', 'UPS.PowerSummary.RemainingCapacity': 90 });
    assertEqual(AcqTest.events(statusSrc).length, 0, 'no change, no event');
    assertTrue(Store.get(['devices', 'UPS1', 'state', 'updated']) > 1, 'the delivery still counts');
    Acquisition.setData(device, { 'UPS.PowerSummary.PercentLoad': 20, 'UPS.PowerSummary.RemainingCapacity': null, 'UPS.X': null });
    assertEqual(JSON.stringify(Store.get(['devices', 'UPS1', 'status'])), '{"UPS.PowerSummary.PercentLoad":20}');
    var events = AcqTest.events(statusSrc);
    assertEqual(events.length, 1);
    assertEqual(JSON.stringify(events[0].data), '{"UPS.PowerSummary.PercentLoad":20}', 'nulls travel in no event');
});

test('status: a record that is no longer listed delivers nothing', function () {
    var device = freshWithUps('alm_unlisted');
    Acquisition.removeDevice(device);
    Acquisition.setData(device, { 'UPS.PowerSummary.PercentLoad': 20 });
    assertEqual(Store.get(['devices', 'UPS1']), undefined);
});

test('events: equal payloads share one id and refresh its date; the purge keeps 60 s exactly', function () {
    freshWithUps('evt_ids');
    Store.set('events', null);
    Acquisition.setEvent('system', { cmd: 'reset', delay: 1000 });
    var id = Acquisition.eventId({ cmd: 'reset', delay: 1000 });
    assertEqual(id, Codecs.SHA1.encode(dump({ cmd: 'reset', delay: 1000 }, 3)).substring(0, 10).toUpperCase());
    Store.set(['events', id, 'date'], 5);
    Acquisition.setEvent(['system'], { cmd: 'reset', delay: 1000 });
    var events = Store.get('events');
    assertEqual(Object.keys(events).join(), id, 'one entry');
    assertTrue(events[id].date > 5, 'raised again: a new date');
    assertEqual(events[id].src, 'system');

    Acquisition.setEvent(['devices', 'UPS1', 'capabilities'], { protectionMode: 'local' });
    var now = new Date().getTime();
    Store.set('events', null);
    Store.set('events', {
        KEPT: { date: now - 60000, src: 'a', data: { x: 1 } },
        OLD: { date: now - 60001, src: 'b', data: { x: 2 } },
        NODATE: { src: 'c' }
    });
    Acquisition.purgeEvents(now);
    assertEqual(Object.keys(Store.get('events')).join(), 'KEPT');
    // Until KEPT expires nothing is due, but a write under "events" is looked at.
    Store.set(['events', 'LATE'], { date: now - 70000, src: 'd', data: { x: 3 } });
    Acquisition.purgeEvents(now);
    assertEqual(Object.keys(Store.get('events')).join(), 'KEPT', 'an old event written after the look');
    Acquisition.purgeEvents(now + 1);
    assertEqual(Object.keys(Store.get('events', {})).join(), '', 'KEPT once past its lifetime');
});

test('events: each one dated after the one before, also within one millisecond', function () {
    freshWithUps('evt_dates');
    Store.set('events', null);
    var ids = [];
    for (var i = 0; i < 50; i++) {
        Acquisition.setEvent('system', { n: i });
        ids.push(Acquisition.eventId({ n: i }));
    }
    var events = Store.get('events');
    for (var k = 1; k < ids.length; k++)
        assertTrue(events[ids[k]].date > events[ids[k - 1]].date, 'event ' + k + ' after event ' + (k - 1));
});

test('dump: the listed devices with the dump paths, the alarms and the time, replaced whole at each change', function () {
    var device = freshWithUps('dump_file'), file = AcqTest.dumpFile('dump_file');
    Acquisition.setData(device, {
        'UPS.PowerSummary.RemainingCapacity': 80, 'UPS.PowerSummary.PresentStatus.ACPresent': 0,
        'UPS.PowerSummary.PresentStatus.Good': 1, 'UPS.PowerConverter.Input[1].Voltage': 230
    });
    var written = JSON.parse(File.get(file));
    assertEqual(JSON.stringify(written.devices), '{"UPS1":{"UPS.PowerSummary.PresentStatus.ACPresent":0,' +
        '"UPS.PowerSummary.PresentStatus.Good":1,"UPS.PowerSummary.RemainingCapacity":80}}', 'the dump paths, in their order');
    assertEqual(Object.keys(written.alarms).length, 1, 'the ACPresent alarm');
    assertEqual(Object.keys(written).join(), 'devices,alarms,time');
    assertEqual(File.openDir(file + '.??????').length, 0, 'no temporary file left');
    assertTrue(/^\{\n  "devices": \{\n    "UPS1": \{\n      "UPS/.test(File.get(file)), 'two-space indented dump text');

    System.sleep(5);
    Acquisition.dumpData();
    assertTrue(JSON.parse(File.get(file)).time > written.time, 'an unchanged state is written again with its time');

    Store.set('events', null);
    assertEqual(JSON.stringify(Acquisition.clearAlarms()), '{"res":"OK"}');
    assertEqual(JSON.stringify(JSON.parse(File.get(file)).alarms), '{}', 'cleared alarms in the dump');
    assertEqual(AcqTest.events('alarms').length, 0, 'clearing raises no event');

    AcqTest.settings().set('acquisition/dump/enabled', false);
    File.remove(file);
    Acquisition.dumpData();
    assertEqual(File.status(file), false, 'no dump when disabled');
});

test('start: restores status and alarms from the dump, skips entries without a driver, adds the tasks', function () {
    var name = 'dump_restore';
    AcqTest.fresh(name, merge(NO_USB, {
        acquisition: { devices: { UPS1: { type: 'scripted' }, NET1: { type: 'wkz' }, UPS2: { type: 'scripted' } } }
    }));
    File.put(AcqTest.dumpFile(name), JSON.stringify({
        devices: { UPS1: { 'UPS.PowerSummary.PresentStatus.ACPresent': 0 }, UPS2: { 'UPS.PowerSummary.RemainingCapacity': 50 } },
        alarms: { '@100': '100|2|UPS1|UPS.PowerSummary.PresentStatus.ACPresent/0' }
    }));
    var driver = AcqTest.scriptedDriver();
    Acquisition.loadDriver('scripted', driver);
    var logs = AcqTest.logs(function () { Acquisition.start(); });
    assertEqual(Acquisition.listedUids().join(), 'UPS1,UPS2', 'the entries with a driver, in settings order');
    assertTrue(logs.indexOf('Acquisition|Load driver: scripts/modules/drivers/wkz.js') >= 0, logs.join('\n'));
    assertEqual(AcqTest.status('UPS1', 'UPS.PowerSummary.PresentStatus.ACPresent'), 0, 'restored status');
    assertEqual(AcqTest.status('UPS2', 'UPS.PowerSummary.RemainingCapacity'), 50);
    assertEqual(AcqTest.alarmList().join(), '@100=100|2|UPS1|UPS.PowerSummary.PresentStatus.ACPresent/0', 'restored alarms');
    assertEqual(AcqTest.events('devices/UPS1/status').length + AcqTest.events('alarms').length, 0, 'a restore raises no event');
    assertEqual(Store.get(['devices', 'UPS1', 'state', 'updated']), false, 'nor passes for a reading');
    assertTrue(TaskScheduler.taskList['Acquisition.autoScan.usb'] && TaskScheduler.taskList['Acquisition.getData'], 'both tasks');

    Acquisition.setData(Acquisition.getDevice('UPS1'), { 'UPS.PowerSummary.PresentStatus.ACPresent': 0 });
    assertEqual(AcqTest.alarmList().length, 1, 'an unchanged value across a restart raises no alarm');

    File.put(AcqTest.dumpFile(name), '{"devices": ');
    logs = AcqTest.logs(function () { Acquisition.start(); });
    assertTrue(logs.join('\n').indexOf("Acquisition|Error loading dump data file '") == 0, logs.join('\n'));
    assertTrue(TaskScheduler.taskList['Acquisition.getData'], 'a damaged dump is skipped');
});
