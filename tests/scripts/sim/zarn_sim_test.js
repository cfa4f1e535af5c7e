// The vendor object protocol on the simulated UPS of zarn_ups.txt, in a run
// of its own (tests/CMakeLists.txt) with a transfer log.
include('tests/foundation.js');
include('scripts/libs/core/thread.js');
include('scripts/libs/store.js');
include('scripts/libs/hid_layer.js');
include('scripts/libs/hid_usages.js');

var ZarnSim = {
    usb: new USB(),
    log: envp.TARVO_USB_SIM_LOG,
    driver: File.eval('scripts/modules/drivers/hid_pdc.js'),
    device: null,

    // The simulated UPS opened once, its driver steps done as far as getZarn needs.
    open: function () {
        if (ZarnSim.device) return ZarnSim.device;
        var device = ZarnSim.usb.enumerate()[0];
        device.connection = ZarnSim.usb;
        device.uid = 'ZARNSIM';
        device.hidLayer = new HidLayer(device);
        device.hidLayer.open();
        Store.set(ZarnSim.driver.statePath(device, 'initialized'), true);
        return ZarnSim.device = device;
    },

    // Report 255 transfers logged while body runs: "SET" or "GET" with the frame's first bytes.
    transfers: function (body) {
        var before = ZarnSim.lines().length;
        body();
        var out = [], lines = ZarnSim.lines().slice(before);
        for (var k = 0; k < lines.length; k++) {
            var f = /^\S+ control (\S+) \S+ 03FF \S+ \S+ \S+ error=\d+ out=(\S*) in=(\S*)$/.exec(lines[k]);
            if (f) out.push(f[1] == '21' ? 'SET ' + f[2].substr(0, 12) : 'GET ' + f[3].substr(0, 8));
        }
        return out;
    },

    lines: function () {
        var text = File.exist(ZarnSim.log) ? File.get(ZarnSim.log) : '';
        return text ? text.replace(/\n$/, '').split('\n') : [];
    }
};

test('getZarn: the serial number from the simulated UPS, over report 0xFF', function () {
    var device = ZarnSim.open(), value;
    var transfers = ZarnSim.transfers(function () { value = ZarnSim.driver.getZarn(device, 'ZARN_ID_SERIAL_NUMBER'); });
    assertEqual(value, 'SIM-ZARN-0042', 'serial number');
    assertEqual(transfers.join('|'), 'SET ff0101020af8|GET ff010112', 'one request, one answer frame');
});

test('ZarnLayer on the simulator: a block over two frames, a whole table, a secret kept out', function () {
    var device = ZarnSim.open();
    ZarnSim.driver.getZarn(device, 'ZARN_ID_SERIAL_NUMBER');
    var layer = device.zarnLayer, block;
    var transfers = ZarnSim.transfers(function () { block = layer.readMono(0x0430); });
    assertEqual([block.size, block.value.length, block.value.substr(290)].join(), '300,300,0123456789', 'block');
    assertEqual(transfers.length, 3, 'request and two answer frames: ' + transfers.join('|'));
    var all = layer.read(0x0100, -1);
    assertEqual(all.map(function (o) { return hex(o.ID, 4); }).join(), '0100,0101,0102,0430,E501,F80A', 'every object');
    assertEqual(all[2].value, 305419896, 'four bytes');
    layer.writeMono(0x0100, 'I1', 42);
    assertEqual(layer.readMono(0x0100).value, 42, 'written and read back');
    var logs = captureLogs(function () { layer.read(0xE501, 1); });
    assertTrue(logs.length == 1 && /\*\*\*/.test(logs[0]) && !/secret/.test(logs.join()), 'masked: ' + logs);
});

test('ZarnLayer on the simulator: two threads reading at once never mix their frames', function () {
    var device = ZarnSim.open();
    ZarnSim.driver.getZarn(device, 'ZARN_ID_SERIAL_NUMBER');
    var layer = device.zarnLayer, results = { a: [], b: [] }, done = 0;
    var transfers = ZarnSim.transfers(function () {
        ThreadPool.run(function () {
            for (var i = 0; i < 15; i++) results.a.push(layer.readMono(0x0430).value.length);
            done++;
        });
        ThreadPool.run(function () {
            for (var i = 0; i < 15; i++) results.b.push(layer.readMono(0xF80A).value);
            done++;
        });
        waitFor(function () { return done == 2; });
    });
    assertEqual(done, 2, 'both threads ended');
    assertTrue(results.a.every(function (n) { return n == 300; }), 'blocks whole: ' + results.a);
    assertTrue(results.b.every(function (v) { return v == 'SIM-ZARN-0042'; }), 'serials whole: ' + results.b);
    // Each request is followed by its own answer frames only.
    var exchanges = transfers.join('|').replace(/SET ff0101023004\|GET ff0101fc\|GET ff010135/g, 'A')
        .replace(/SET ff0101020af8\|GET ff010112/g, 'B');
    assertTrue(/^[AB](\|[AB])*$/.test(exchanges), 'interleaved frames: ' + exchanges.substr(0, 200));
});
