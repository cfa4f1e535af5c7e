// Acquisition: the agent's list of UPS devices. It finds them on USB, keeps
// one record per device, steps each device's driver on a step thread of the
// device's own (which waits for a step due soon, to the first whole second it
// is due by; later ones come from a tick; a change the device reports ends
// the wait), and takes the drivers' data through its data handler (status,
// alarms, events, status dump). Its parts are in acquisition/.
(function () {
    // The parts attached below (attachPart), by banner: lists.js (settings
    // and lists), scans.js (scans; net_scan.js its network road),
    // devices.js (drivers and devices), steps.js (the tick and the driver
    // steps), data_handler.js (status, alarms, events, status dump).
    var PARTS = ['lists', 'scans', 'net_scan', 'devices', 'steps', 'data_handler'];
    var Acquisition = {
        driverPath: 'scripts/modules/drivers/',
        protocolLinks: {},
        deviceList: {},
        // The uids of deviceList in insertion order: the engine enumerates
        // index-like keys first, and "the first listed device" must not
        // depend on what a uid looks like.
        deviceOrder: [],
        driverList: {},
        scanList: {},
        // Guards deviceList, deviceOrder and scanList; held for the list
        // operation only, never while a driver runs.
        listMutex: new Mutex(),
        // USB device table rows by "0x{idVendor}/0x{idProduct}".
        usbTable: {},
        // True from stop on: devices removed then keep their settings entry,
        // so that a clean stop reads as no loss of the UPS.
        stopping: false,
        // The first scan and the first tick come at once: a UPS present at
        // start shows its status as soon as it is read.
        scanTask: { name: 'Acquisition.autoScan.usb', delay: 0, interval: 5000 },
        // The tick comes when a device's next step or an event's end is due
        // (tickAt), and at least this often; that look around may come early
        // in a pass made for another task.
        tickTask: { name: 'Acquisition.getData', delay: 0, interval: 60000, slack: 10000 },

        init: function () {
            var self = this;
            global.Acquisition = this;
            include('scripts/libs/status_values.js');
            this.deliver = function (device, status, fresh) { return self.setData(device, status, fresh); };
            this.protocolLinks = {};
            if (this.setting('acquisition/scan/usb', true)) this.openUsbLink();
            this.deviceList = {};
            this.deviceOrder = [];
            this.driverList = {};
            this.scanList = {};
            this.stopping = false;
            this.watchEvents();
        },

        // The one USB link every USB device shares; the driver rule is
        // installed at every start.
        openUsbLink: function () {
            include('scripts/libs/core/usb.js');
            if (!USB) {
                $log('Acquisition', 'Error: USB is not available', {});
                return;
            }
            USB.install();
            include('scripts/libs/hid_layer.js');
            this.usbTable = {};
            for (var k = 0; k < USB.deviceTable.length; k++) this.usbTable[this.usbKey(USB.deviceTable[k])] = USB.deviceTable[k];
            this.protocolLinks.USB = new USB();
        },

        start: function () {
            this.stopping = false;
            var dump = this.dumpEnabled() ? this.readDump() : undefined;
            var entries = this.setting('acquisition/devices', {});
            for (var uid in entries) {
                if (!entries[uid] || typeof entries[uid] != 'object') continue;
                entries[uid].uid = uid;
                var record = this.setDevice(entries[uid]);
                if (record && dump && dump.devices && dump.devices[uid]) this.restoreDumped(record, dump.devices[uid]);
            }
            if (dump && dump.alarms) Store.set('alarms', dump.alarms);
            TaskScheduler.addTask({
                name: this.scanTask.name, scope: this, actionName: 'scan', args: [{ modes: 'USB' }],
                delay: this.scanTask.delay, interval: this.scanTask.interval
            });
            TaskScheduler.addTask({
                name: this.tickTask.name, scope: this, actionName: 'getData',
                delay: this.tickTask.delay, interval: this.tickTask.interval, slack: this.tickTask.slack
            });
        },

        // A dumped entry: the status paths, and when the unit went on battery.
        // Its values are what the clients and the dump already had.
        restoreDumped: function (record, entry) {
            var status = copy(entry);
            if (status.onBatterySince !== undefined)
                Store.set(['devices', record.uid, 'state', 'onBattery'], { since: status.onBatterySince, boot: status.onBatteryBoot });
            delete status.onBatterySince;
            delete status.onBatteryBoot;
            this.setData(record, status, this.QUIET);
        },

        stop: function () {
            $log('Acquisition', 'Stopping Acquisition module...', {});
            this.stopping = true;
            TaskScheduler.removeTask(this.tickTask.name);
            TaskScheduler.removeTask(this.scanTask.name);
            var records = this.listedRecords();
            for (var i = 0; i < records.length; i++) {
                var device = records[i];
                if (!device.driver || typeof device.driver.stop != 'function') continue;
                $log('Acquisition', "Stopping device '{device.uid}' acquisition...", { 'device.uid': device.uid });
                this.stopDevice(device);
            }
        }
    };

    for (var p = 0; p < PARTS.length; p++) attachPart(Acquisition, 'scripts/modules/acquisition/' + PARTS[p] + '.js');
    return Acquisition;
})()
