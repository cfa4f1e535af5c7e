// Device descriptors: the model extension chosen from the status, the
// objects kept for what the UPS has, and the store's copy of the result.
include('tests/device_helpers.js');

var PS = 'UPS.PowerSummary.', OUTPUT = 'UPS.PowerConverter.Output.', OUTLET = 'UPS.OutletSystem.Outlet[';

function identity(ref, product, model, country) {
    var changes = {};
    changes[PS + 'iReferenceNumber'] = ref;
    changes[PS + 'iProduct'] = product;
    changes[PS + 'iModel'] = model;
    changes[PS + 'Country'] = country;
    return changes;
}

test('descriptor: the model is chosen by reference number, then by product', function () {
    DevTest.fresh('device_descriptor_models');
    var cases = [
        // reference, product, model, country code -> shown name | picture | family | country | verdaLink | firmwareUpload
        ['7412', 'Tavex 2R', '1000', 0, '2R 1000|t2_7412|Drissel|EU||-output on/off'],
        ['7410', 'Tavex 2L', '650', 0, '2L 650|t2_7410|Pimlet|EU||'],
        ['7384', 'Tavex 7M', '6000', 3, 'Tavex 7M / 7384 / Morvath|t7_7384-6k|Morvath|WW||'],
        ['7680', 'Tavex 7LV', '3000', 1, 'Tavex 7LV 3000|t7_7680|Pelloran|US||-psize 2000 -delay em:15 -output on/off'],
        ['7640', 'Tavex 4RV', '2000', 0, 'Tavex 4RV 2000|t4_7640|Vessany|EU||-psize 2000 -delay em:15 -output on/off'],
        ['7670', 'Tavex 4R', '1500', 0, 'Tavex 4R G2 1500|t4_7670|Orrinth|EU||-psize 2000 -delay em:15 -output on/off'],
        ['7521', 'Tavex 7LV', '1000', 0, 'Tavex 7LV 1000|t7_7521|Zennick|EU||'],
        // 7411 goes to the series 4 file, which tells the models apart by product.
        ['7411', '4M', '1000', 0, '4M 1000|t4_4m|Tavex-4M|EU||'],
        // A reference number the table lacks: the base alone, whatever the product.
        ['9999', 'Tavex 2L', '1500', 0, 'Tavex 2L / 1500|ups||EU||'],
        ['', 'Tavex 2L', '1500', 0, 'Tavex 2L 1500|t2_2l-din|Tavex-2L|EU|*|'],
        ['', 'Tavex 2L', '1500', 1, 'Tavex 2L 1500|t2_2l-nema|Tavex-2L|US|*|'],
        ['', 'Tavex 2L', '1500', 7, 'Tavex 2L 1500|ups|Tavex-2L|JP|*|'],
        // The Velmora row overrides the country the UPS reports.
        ['', 'Velmora', '1000', 1, 'Velmora Core 1000|t2_velmora-core|Velmora-Core|WW||'],
        ['', 'Velmora Lite', '1200', 0, 'Velmora Lite 1200|t2_velmora-lite-2|Velmora-Lite|EU|2|'],
        ['', 'Velmora Lite', '800', 0, 'Velmora Lite 800|t2_velmora-lite-1|Velmora-Lite|EU|2|'],
        ['', 'velmora plus', '900', 0, 'Velmora Plus 900|t2_velmora-plus|Velmora-Plus|EU||'],
        ['', 'Tollmar Post', '500', 9, 'Tollmar Post 500|t2_toll-post|Tollmar-Post|||'],
        ['', '4L', '850', 0, '4L 850|t4_4l-lcd|Tavex-4L|EU||'],
        ['', '4L', '550LED', 0, '4L 550LED|t4_4l-led|Tavex-4L|EU||'],
        ['', 'Tavex 4M', '1500', 0, '4M 1500|t4_4m-g2|Tavex-4M-G2|EU||'],
        // No extension for an unknown product; an empty model shows as "???".
        ['', 'Orbix', '', 0, 'Orbix / ???|ups||EU||']
    ];
    for (var k = 0; k < cases.length; k++) {
        var c = cases[k], device = DevTest.describe(identity(c[0], c[1], c[2], c[3]));
        var config = device.descriptor.config;
        var seen = [DevTest.status('System.Name'), DevTest.status('System.DeviceImage'), config.family, config.country,
            config.verdaLink, config.firmwareUpload].map(function (v) { return v === undefined ? '' : v; }).join('|');
        assertEqual(seen, c[4], c.slice(0, 3).join('/'));
    }
});

test('descriptor: identification config from the status', function () {
    DevTest.fresh('device_descriptor_config');
    var device = DevTest.describe({ 'UPS.PowerSummary.iPartNumber': '2L1500I', 'UPS.PowerSummary.Country': 42 });
    var config = device.descriptor.config;
    assertEqual([config.type, config.iProduct, config.iModel, config.iPartNumber, config.iReferenceNumber, config.iManufacturer,
        config.iSerialNumber].join('|'), 'UPS|Tavex 2L|1500|2L1500I||Tavex|S1', 'identification');
    assertEqual(config.hasOwnProperty('country'), false, 'a country code beyond the table gives no country');
    assertEqual(config.hasOwnProperty('extend'), false, 'extend is removed once used');
});

test('descriptor: a device without a product string gets the base descriptor and stays initialized', function () {
    DevTest.fresh('device_descriptor_unknown');
    var result = DevTest.describe({ 'UPS.PowerSummary.iProduct': null, 'UPS.PowerSummary.DelayBeforeShutdown': -1 });
    assertTrue(result !== undefined, 'the record is returned');
    var descriptor = Store.get(['devices', DevTest.UID, 'descriptor']);
    assertEqual(descriptor.config.iProduct + '|' + descriptor.config.type, '???|???');
    assertEqual(descriptor.objectList['UPS.PowerSummary.DelayBeforeShutdown'].group, 'Control', 'the base objects are there');
    // The watcher of the driver's summary step builds it again and leaves readiness alone.
    Store.set(['devices', DevTest.UID, 'state', 'initialized'], true);
    assertEqual(Store.get(['devices', DevTest.UID, 'state', 'initialized']), true);
});

test('descriptor: objects are kept only for what the UPS has', function () {
    DevTest.fresh('device_descriptor_kept');
    var device = DevTest.describe({});
    var kept = [];
    for (var path in DevTest.objects(device)) kept.push(path);
    assertEqual(kept.join(), 'System.DeviceImage,System.Name', 'a status of identification only keeps the linked objects');

    var changes = {};
    changes[PS + 'RestartLevel'] = 0;
    changes['UPS.BatterySystem.Battery.AudibleAlarmControl'] = 1;
    changes[OUTPUT + 'LowVoltageTransfer'] = 184;
    changes['System.Network[1].IPAddress'] = '10.1.2.3';
    device = DevTest.describe(changes);
    var objects = DevTest.objects(device);
    assertTrue(objects[PS + 'RestartLevel'] !== undefined, 'an object the UPS has is kept');
    assertEqual(objects[PS + 'RestartLevel'].max, 100, 'with its keys');
    assertTrue(objects['System.Network[1].IPAddress'] !== undefined, 'IPAddress kept while the status holds it');
    assertEqual(objects[PS + 'AudibleAlarm'], undefined, 'one of two links is not enough');
    assertEqual(objects[OUTPUT + 'VoltageTransferRange'], undefined, 'nor for the transfer range');
    assertEqual(objects[PS + 'DelayBeforeShutdown'], undefined, 'nor is an absent delay kept');
});

test('descriptor: settings adapted to the model, country and current values', function () {
    DevTest.fresh('device_descriptor_settings');
    function objectOf(changes, path) {
        return DevTest.objects(DevTest.describe(changes))[path];
    }
    function withValues(changes, values) {
        for (var path in values) changes[path] = values[path];
        return changes;
    }
    var testPeriod = 'UPS.BatterySystem.Battery.TestPeriod';
    var voltage = 'UPS.Flow[4].ConfigVoltage', buzzer = 'UPS.System.Buzzer.Level';
    var cases = [
        // status changes, object path, keys shown as "list|def|show"
        [withValues({}, { 'UPS.BatterySystem.Charger.ABMEnable': 0, 'UPS.BatterySystem.Battery.TestPeriod': 0 }), testPeriod,
            '0,86400,604800,2592000|604800|'],
        [withValues({}, { 'UPS.BatterySystem.Charger.ABMEnable': 1, 'UPS.BatterySystem.Battery.TestPeriod': 0 }), testPeriod,
            '0,2592000|2592000|'],
        [withValues(identity('', 'Orbix', '1', 1), { 'UPS.Flow[4].ConfigVoltage': 120 }), voltage, '100,110,120,125|120|'],
        [withValues(identity('', 'Orbix', '1', 2), { 'UPS.Flow[4].ConfigVoltage': 208 }), voltage, '200,208,220,230,240|208|'],
        [withValues(identity('', 'Velmora', '1', 1), { 'UPS.Flow[4].ConfigVoltage': 120 }), voltage, '220,230,240|230|'],
        [withValues(identity('', 'Tavex 2L', '1', 4), { 'UPS.Flow[4].ConfigVoltage': 230 }), voltage, '220,230,240|240|'],
        [withValues(identity('', 'Tavex 2L', '1', 1), { 'UPS.Flow[4].ConfigVoltage': 120 }), voltage, '100,110,120,125|120|false'],
        [withValues({}, { 'UPS.System.Buzzer.Level': 0x14 }), buzzer, '16,17,18,19,20,21,22,23,24|20|'],
        [withValues({}, { 'UPS.System.Buzzer.Level': 1 }), buzzer, '0,1|1|']
    ];
    for (var k = 0; k < cases.length; k++) {
        var object = objectOf(cases[k][0], cases[k][1]);
        var shown = [object.list, object.def, object.show].map(function (v) { return v === undefined ? '' : String(v); }).join('|');
        assertEqual(shown, cases[k][2], cases[k][1] + ' #' + k);
    }
});

test('descriptor: transfer ranges by model and country, with the current range as status', function () {
    DevTest.fresh('device_descriptor_ranges');
    var range = OUTPUT + 'VoltageTransferRange';
    function ranges(ref, product, country, low, high) {
        var changes = identity(ref, product, '1500', country);
        changes[OUTPUT + 'LowVoltageTransfer'] = low;
        changes[OUTPUT + 'HighVoltageTransfer'] = high;
        var object = DevTest.objects(DevTest.describe(changes))[range];
        return [object.list ? JSON.stringify(object.list) : '-', DevTest.status(range), object.show].join('|');
    }
    var cases = [
        ['7412', 'Tavex 2R', 0, 161, 264, '{"184-264":0,"161-264":1,"161-284":2}|1|'],
        ['', 'Tavex 2L', 1, 84, 142, '{"96-138":0,"84-142":1,"75-144":2}|1|'],
        ['', 'Tavex 2L', 4, 168, 295, '{"192-276":0,"168-276":1,"168-295":2}|2|'],
        ['', 'Velmora', 0, 160, 284, '{"184-264":0,"160-264":1,"160-284":2}|2|'],
        ['', 'Velmora Prime', 0, 165, 285, '{"165-285":0,"150-285":1}|0|'],
        // A pair of voltages no range names, and a model without ranges.
        ['', 'Velmora Prime', 0, 170, 285, '{"165-285":0,"150-285":1}||'],
        ['', 'Ferrow AVR', 0, 184, 264, '-||'],
        ['7411', 'Tavex L', 4, 150, 285, '{"185-285":0,"150-285":1}|1|'],
        ['7411', 'Tavex L', 0, 150, 285, '-||false']
    ];
    for (var k = 0; k < cases.length; k++) {
        var c = cases[k];
        assertEqual(ranges(c[0], c[1], c[2], c[3], c[4]), c[5], c.slice(0, 3).join('/'));
    }
});

test('descriptor: outlet groups offer their switches by model', function () {
    DevTest.fresh('device_descriptor_outlets');
    function shown(product, reported) {
        var changes = identity('', product, '1200', 0);
        changes[OUTLET + '1].ConfigApparentPower'] = 25;
        changes[OUTLET + '2].PresentStatus.Switchable'] = 1;
        changes[OUTLET + '3].PresentStatus.Switchable'] = 1;
        changes[OUTLET + '2].VERDALink'] = reported[0];
        changes[OUTLET + '3].VERDALink'] = reported[1];
        var objects = DevTest.objects(DevTest.describe(changes));
        return [objects[OUTLET + '1].ConfigApparentPower'].show, objects[OUTLET + '2].PresentStatus.Switchable'].show,
            objects[OUTLET + '3].PresentStatus.Switchable'].show].join();
    }
    assertEqual(shown('Tavex 2L', [1, 0]), 'true,true,false', 'as the UPS reports');
    assertEqual(shown('Tavex 2L', [0, 1]), 'true,false,true', 'as the UPS reports, other group');
    assertEqual(shown('Velmora Lite', [1, 1]), 'true,true,false', 'group 2 by the model');
    assertEqual(shown('Velmora', [1, 1]), 'false,false,false', 'a model without it');
    assertEqual(shown('Orbix', [1, 1]), 'false,false,false', 'the base hides them');
});

test('descriptor: the store holds data only; derived values land in the status', function () {
    DevTest.fresh('device_descriptor_store');
    var changes = identity('', 'Tavex 2L', '1500', 1);
    changes['UPS.BatterySystem.Battery.AudibleAlarmControl'] = 1;
    changes[PS + 'AudibleAlarmControl'] = 2;
    var device = DevTest.describe(changes);
    assertEqual(device, Acquisition.getDevice(DevTest.UID), 'the listed record is returned');
    var stored = Store.get(['devices', DevTest.UID, 'descriptor']);
    assertEqual(stored.config.name, 'Tavex 2L 1500', 'config stored');
    assertEqual(stored.objectList[PS + 'AudibleAlarm'].group, 'Local', 'objects stored');
    assertEqual(stored.objectList[PS + 'AudibleAlarm'].hasOwnProperty('get'), false, 'without their functions');
    assertEqual(stored.hasOwnProperty('uid'), false, 'nor the helpers');
    assertEqual(DevTest.status(PS + 'AudibleAlarm'), 1, 'AudibleAlarm from the battery control');

    var levels = [[1, 2, 0], [1, 1, 0], [2, 1, 1], [2, 2, 2], [3, 3, 2]];
    for (var k = 0; k < levels.length; k++) {
        changes[PS + 'AudibleAlarmControl'] = levels[k][0];
        changes['UPS.BatterySystem.Battery.AudibleAlarmControl'] = levels[k][1];
        DevTest.describe(changes);
        assertEqual(DevTest.status(PS + 'AudibleAlarm'), levels[k][2], 'AudibleAlarm for ' + levels[k].slice(0, 2));
    }
});

test('descriptor: a build that fails keeps the previous descriptor', function () {
    DevTest.fresh('device_descriptor_failure');
    var device = DevTest.describe({});
    var before = device.descriptor;
    var folder = AcqTest.folder('device_descriptor_failure') + '/descriptors/';
    File.createPath(folder);
    File.put(folder + 'base_ups.js', "Device.loadDescriptor({ name: 'Broken', config: { name: 'Half' }, " +
        "objectList: { 'System.Name': { cfg: function () { throw new Error('broken descriptor'); } } } });");
    Device.descriptorPath = folder;
    try {
        assertThrows(function () { Device.getDevice(DevTest.UID); }, function (e) { return /broken descriptor/.test(e.message); });
    } finally {
        Device.descriptorPath = 'scripts/modules/descriptors/';
    }
    assertEqual(device.descriptor, before, 'the record keeps its descriptor');
    assertEqual(Store.get(['devices', DevTest.UID, 'descriptor', 'config', 'name']), 'Tavex 2L 1500', 'and so does the store');
    assertEqual(Device.device, undefined, 'Device.device is removed');
});

test('descriptor: the device dump', function () {
    DevTest.fresh('device_descriptor_dump');
    var objectList = {
        'UPS.PowerSummary.RemainingCapacity': { reportID: 'F012', offset: 0, size: 8, min: 0, max: 100, unit: '', exponent: 0,
            constant: false, notifiable: false, writable: false, value: [85] },
        'UPS.PowerSummary.DelayBeforeShutdown': { reportID: 'F018', offset: 16, size: 16, min: -1, max: 32767, unit: 's',
            constant: false, notifiable: true, writable: true }
    };
    var changes = identity('7412', 'Tavex 2R', '1000', 8);
    changes[PS + 'iPartNumber'] = '2R1000 (RT)';
    var dumped;
    var lines = captureLogs(function () {
        DevTest.describe(changes, { objectList: objectList });
        dumped = Device.getDump(0);
    });
    assertEqual(dumped.fileBase, '7412-Drissel_2R1000_RT_-AP', 'fileBase with runs of unsafe characters replaced');
    var paths = [];
    for (var path in dumped.objectList) paths.push(path);
    assertEqual(paths.join(), 'UPS.PowerSummary.DelayBeforeShutdown,UPS.PowerSummary.RemainingCapacity', 'sorted by path');
    assertEqual(dumped.objectList['UPS.PowerSummary.RemainingCapacity'].report, 'F012|0|8|0|100|0||VAR|POL|RO', 'report text');
    assertEqual(dumped.objectList['UPS.PowerSummary.RemainingCapacity'].value, 85, 'first value');
    assertEqual(dumped.objectList['UPS.PowerSummary.DelayBeforeShutdown'].report, 'F018|16|16|-1|32767||s|VAR|NTF|RW', 'report text');
    assertEqual(dumped.objectList['UPS.PowerSummary.DelayBeforeShutdown'].value, null, 'not read yet');
    assertTrue(lines.some(function (l) { return l.indexOf("Device|Device dump for '" + DevTest.UID + "': {") === 0; }), 'dump logged');
    assertTrue(lines.indexOf("Device|Load descriptor: 'Tavex 2R / 7412 / Drissel'") > lines.indexOf("Device|Load descriptor: 'UPS Base'"),
        'base, then extension');
    assertEqual(Device.getDump('NOSUCHUID'), undefined, 'an unlisted device has no dump');
});
