// Acquisition's settings access and its device list: the records by uid
// in insertion order, each list operation under the list's lock.
// A part of acquisition.js (see attachPart).
(function () { return {
    setting: function (path, defaultValue) {
        var settings = Modules.get('Settings');
        return settings ? settings.get(path, defaultValue) : defaultValue;
    },

    saveSetting: function (path, value) {
        var settings = Modules.get('Settings');
        if (settings) settings.set(path, value);
    },

    // Runs body(a, b) as a method under the list's lock. The steps'
    // own list operations are methods, not closures made per call: a
    // closure is garbage that only a full collection frees.
    withList: function (body, a, b) {
        this.listMutex.lock();
        try {
            return body.call(this, a, b);
        } finally {
            this.listMutex.unlock();
        }
    },

    listedUids: function () {
        return this.withList(function () { return this.deviceOrder.slice(); });
    },

    listedRecords: function () {
        return this.withList(function () {
            var records = [];
            for (var i = 0; i < this.deviceOrder.length; i++) records.push(this.deviceList[this.deviceOrder[i]]);
            return records;
        });
    },

    // The listed record of the device's uid (the one already listed, or
    // the device itself, now listed) and whether it was listed before.
    listRecord: function (device) {
        return this.withList(function () {
            if (this.deviceList.hasOwnProperty(device.uid)) return { record: this.deviceList[device.uid], listed: true };
            this.deviceList[device.uid] = device;
            this.deviceOrder.push(device.uid);
            return { record: device, listed: false };
        });
    },

    // False when the record is not (or no longer) the listed one. The
    // last UPS gone, the periodic scan comes again after its period.
    unlist: function (device) {
        return this.withList(function () {
            if (this.deviceList[device.uid] !== device) return false;
            delete this.deviceList[device.uid];
            this.deviceOrder.splice(this.deviceOrder.indexOf(device.uid), 1);
            if (!this.listsUps()) TaskScheduler.bringForward(this.scanTask.name, TaskScheduler.now() + this.scanTask.interval);
            return true;
        });
    },

    // Under the list's lock, as unlisting brings the scan back under it.
    listsUps: function () {
        for (var i = 0; i < this.deviceOrder.length; i++) if (this.deviceList[this.deviceOrder[i]].type === 'hid_pdc') return true;
        return false;
    },

    putOffScanWhileListed: function () {
        if (!this.listsUps()) return false;
        TaskScheduler.putOff(this.scanTask.name, Infinity);
        return true;
    },

    // A number is a position in the list (0 is the first added), a text a uid.
    getDevice: function (which) {
        return this.withList(function () {
            var uid = typeof which == 'number' ? this.deviceOrder[which] : which;
            return uid !== undefined && this.deviceList.hasOwnProperty(uid) ? this.deviceList[uid] : undefined;
        });
    }
}; })
