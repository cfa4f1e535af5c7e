// Acquisition's devices: their drivers, adding and removing a record, and
// the single reads, writes and commands forwarded to a device's driver.
// A part of acquisition.js (see attachPart).
(function () { return {
    // Types name files of driverPath, so only word characters pass.
    loadDriver: function (type, driver) {
        if (driver) return (this.driverList[type] = driver);
        if (this.driverList.hasOwnProperty(type)) return this.driverList[type];
        if (!/^\w+$/.test(String(type))) return undefined;
        $log('Acquisition', 'Load driver: {Acquisition.driverPath}{type}.js', { 'Acquisition.driverPath': this.driverPath, type: type });
        var module = Modules.load(type, this.driverPath + type + '.js');
        if (!module) return undefined;
        return (this.driverList[type] = module);
    },

    setDevice: function (device) {
        try {
            var driver = this.loadDriver(device.type);
            if (!driver) {
                $log('Acquisition', "Error: Device has no driver defined: '{device:1}'", { device: device });
                return null;
            }
            device.driver = driver;
            // A record the driver cannot open (a settings entry) asks for a
            // forced scan, which lists the units actually present.
            var started = driver.start(device, this.deliver);
            if (started && started.state == 'scan') this.scan({ modes: 'USB', force: true });
            if (!device.uid) {
                $log('Acquisition', "Error: Device UID not defined: '{device:1}'", { device: device });
                return null;
            }
            var record = this.addOrUpdate(device), uid = device.uid;
            if (record.config) this.saveSetting(['acquisition', 'devices', uid], record.config);
            record.storePath = S('devices/{0}/status', uid);
            Store.set(['devices', uid, 'state'], { updated: false, initialized: false });
            this.watchDevice(record);
            this.setEvent('system', { cmd: 'reset', delay: 1000 });
            return record;
        } catch (error) {
            $log('Acquisition', "Error: Acquisition.setDevice '{device:1}' exception: {error:2}", { device: device, error: error });
            return null;
        }
    },

    // The listed record of the device's uid: the device itself, now listed,
    // or the record already listed, which it updates.
    addOrUpdate: function (device) {
        var listing = this.listRecord(device), uid = device.uid;
        if (!listing.listed) {
            $log('Acquisition', "Add device '{device.uid}'", { 'device.uid': uid });
            this.tickAt(TaskScheduler.now());
            Store.set(['devices', uid, 'uid'], uid);
        } else {
            $log('Acquisition', "Update device '{device.uid}' -> {device:1}", { 'device.uid': uid, device: device });
            // A new record opened the UPS only to learn its uid.
            if (listing.record !== device) this.closeConnection(device);
        }
        return listing.record;
    },

    watchDevice: function (device) {
        var self = this, uid = device.uid;
        Store.watch('Device State Change', ['devices', uid, 'state', 'initialized'], function (path, data) {
            if (data !== true) return;
            $log('Acquisition', "Device State Change: '{path}' -> {data:2}", { path: path, data: data });
            if (typeof Device != 'undefined') Device.getDevice(uid);
        });
        if (!device.data || !device.data.capabilities) return;
        Store.set(['devices', uid, 'capabilities'], device.data.capabilities);
        Store.watch('Device Capabilities Change', ['devices', uid, 'capabilities'], function (path, data) {
            device.data.capabilities = data;
            $log('Acquisition', "Device Capabilities Change: '{path}' -> {data:2}", { path: path, data: data });
            self.setEvent(path, data);
        });
    },

    closeConnection: function (device) {
        if (device.connected && device.hidLayer) device.hidLayer.close();
    },

    // A record whose acquisition ends: its driver's stop closes it, and it
    // is removed.
    stopDevice: function (device) {
        if (typeof device.driver.stop != 'function') return;
        device.driver.stop(device);
        this.removeDevice(device);
    },

    // The connection is closed first, also when the driver did not stop
    // the device (the power-source choice).
    removeDevice: function (target) {
        var device = typeof target == 'object' ? target : this.getDevice(target);
        if (!device) return;
        this.closeConnection(device);
        if (!this.unlist(device)) return;
        $log('Acquisition', "Remove device '{device.uid}'...", { 'device.uid': device.uid });
        if (!this.stopping) this.saveSetting(['acquisition', 'devices', device.uid], null);
        Store.set(['devices', device.uid], null);
        this.setEvent('system', { cmd: 'reset', delay: 1000 });
    },

    get: function (device, path) {
        if (!device.driver || typeof device.driver.get != 'function') {
            $log('Acquisition', "Error: Device '{device.uid}' has no driver get function defined", { 'device.uid': device.uid });
            return null;
        }
        return device.driver.get(device, path);
    },

    // The store ends with the value the device read back, and an event
    // carries it to the clients.
    set: function (device, path, value) {
        var params = { 'device.uid': device.uid, path: path, value: loggedValue(path, value) };
        if (!device.driver || typeof device.driver.set != 'function') {
            $log('Acquisition', "Error: Device '{device.uid}' has no driver set function defined", params);
            return false;
        }
        var data = {};
        data[path] = device.driver.set(device, path, value);
        $log('+Acquisition', "Set '{device.uid}' -> '{path}' = {value:1}", params);
        // A secret is neither stored nor sent out: no log line or answer shows it.
        if (isSecretName(path)) return data[path];
        if (!sameStatusValue(data[path], value)) {
            params['data[path]'] = loggedValue(path, data[path]);
            $log('+Acquisition', "Warning: Device '{device.uid}' driver set function returned different value for '{path}': {data[path]:1} (expected {value:1})", params);
        }
        this.setData(device, data, false);
        return data[path];
    },

    sendCommand: function (uid, command) {
        var device = this.getDevice(uid);
        if (device && device.driver && typeof device.driver.sendCommand == 'function') return device.driver.sendCommand(device, command);
    }
}; })
