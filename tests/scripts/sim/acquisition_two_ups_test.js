// Acquisition with two simulated UPS units on the bus (its own run,
// tests/CMakeLists.txt): a compact unit with an empty serial number, then
// the standard one. One scan lists both, in bus order, and both are acquired.
include('tests/acquisition_helpers.js');

// The compact UPS: product "Tavex 4M", empty serial number read as "XXX".
var COMPACT_UID = '59E52768C2';

test('two UPS: one scan lists both in bus order, and both are acquired', function () {
    AcqTest.fresh('two_ups');
    Acquisition.start();
    var uids = [COMPACT_UID, AcqTest.SIM_UID];
    assertTrue(AcqTest.runUntil(function () {
        return uids.every(function (uid) { return Store.get(['devices', uid, 'state', 'initialized']) === true; });
    }), 'both initialized');
    assertEqual(Acquisition.listedUids().join(), uids.join(), 'listed by the same scan, in bus order');
    assertEqual(Acquisition.getDevice(0).iSerialNumber, 'XXX');
    assertEqual(Object.keys(AcqTest.userFile('two_ups').acquisition.devices).sort().join(), uids.slice().sort().join());
    assertEqual(AcqTest.status(COMPACT_UID, 'System.Name'), 'Tavex 4M / null', 'a model string it lacks shows as null');

    Acquisition.scan({ modes: 'USB', force: true });
    assertEqual(Acquisition.listedUids().join(), uids.join(), 'a forced scan lists no one twice');
    Acquisition.stop();
});
