// Shared by the device module tests: a listed device of a scripted driver
// whose status the test gives, its descriptor, and the writes that reach
// the driver.
include('tests/acquisition_helpers.js');

var DevTest = {
    UID: 'DEV0000001',
    // The status of a "Tavex 2L 1500" of country EU; tests change it.
    STATUS: {
        'UPS.PowerSummary.iManufacturer': 'Tavex',
        'UPS.PowerSummary.iProduct': 'Tavex 2L',
        'UPS.PowerSummary.iModel': '1500',
        'UPS.PowerSummary.iSerialNumber': 'S1',
        'UPS.PowerSummary.Country': 0
    },

    // Acquisition and the device module afresh, with the scripted driver.
    fresh: function (name) {
        AcqTest.fresh(name);
        Acquisition.loadDriver('scripted', DevTest.driver());
        return Modules.load('Device', 'scripts/modules/device.js');
    },

    // Its set answers from device.readBack[path] (a value, or a function of
    // the value written), else with the value written.
    driver: function () {
        var driver = AcqTest.scriptedDriver({});
        driver.set = function (device, path, value) {
            device.writes.push(path + '=' + value + (typeof value == 'string' ? ' (text)' : ''));
            var answer = device.readBack && device.readBack.hasOwnProperty(path) ? device.readBack[path] : value;
            return typeof answer == 'function' ? answer(value) : answer;
        };
        return driver;
    },

    // A listed device with the base status changed by changes (null removes
    // a path) and its descriptor built.
    describe: function (changes, extra) {
        var status = merge(DevTest.STATUS, {});
        for (var path in changes || {}) {
            if (changes[path] === null) delete status[path];
            else status[path] = changes[path];
        }
        Acquisition.removeDevice(DevTest.UID);
        AcqTest.listed(DevTest.UID, merge({ writes: [] }, extra || {}));
        Store.set(['devices', DevTest.UID, 'status'], status);
        return Device.getDevice(DevTest.UID);
    },

    status: function (path) {
        return AcqTest.status(DevTest.UID, path);
    },

    objects: function (device) {
        return device.descriptor.objectList;
    }
};
