// Acquisition: the agent's list of UPS devices. It finds them on USB, keeps
// one record per device, steps each device's driver on a step thread of the
// device's own (which waits for a step due soon, to the first whole second it
// is due by; later ones come from a tick; a change the device reports ends
// the wait), and takes the drivers' data through the handler of
// acquisition/data_handler.js (status, alarms, events, status dump).
(function () {
    // The parts attached below (attachPart), and what the other files call
    // of theirs. data_handler.js: setData, setEvent, storeAlarms, clearAlarms,
    // dumpData, dumpEnabled, watchEvents, purgeEvents, readDump. net_scan.js:
    // scanNet.
    var PARTS = ['scripts/modules/acquisition/data_handler.js', 'scripts/modules/acquisition/net_scan.js'];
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
        // A step that threw goes through reset after this delay.
        FAILED_STEP_DELAY: 1000,
        // The first scan and the first tick come at once: a UPS present at
        // start shows its status as soon as it is read.
        scanTask: { name: 'Acquisition.autoScan.usb', delay: 0, interval: 5000 },
        // The tick comes when a device's next step or an event's end is due
        // (tickAt), and at least this often; that look around may come early
        // in a pass made for another task.
        tickTask: { name: 'Acquisition.getData', delay: 0, interval: 60000, slack: 10000 },
        // Steps come on whole seconds, as with a tick every second: a step
        // that asks for 2000 ms runs 2 to 3 s after it ended. A date already
        // come is not put off.
        TICK_BEAT: 1000,
        // While a step is due this soon, its step thread waits for it itself:
        // the run loop is then not woken at every step (the status step's
        // delay, a reset's and a retry's are all this short).
        STEP_THREAD_WAIT: 3000,

        init: function () {
            var self = this;
            global.Acquisition = this;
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
        restoreDumped: function (record, entry) {
            var status = copy(entry);
            if (status.onBatterySince !== undefined)
                Store.set(['devices', record.uid, 'state', 'onBattery'], { since: status.onBatterySince, boot: status.onBatteryBoot });
            delete status.onBatterySince;
            delete status.onBatteryBoot;
            Store.set(record.storePath, status);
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
                device.driver.stop(device);
            }
        },

        // --- Settings and lists ---------------------------------------------------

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
        },

        // --- Scans -----------------------------------------------------------------

        usbKey: function (device) {
            return S('0x{0}/0x{1}', hex(device.idVendor, 4), hex(device.idProduct, 4));
        },

        // Network cards (acquisition/net_scan.js) join a scan whose modes hold "NET".
        scan: function (options) {
            options = options || {};
            if (/USB/.test(String(options.modes || ''))) this.scanUsb(!!options.force);
            if (/NET/.test(String(options.modes || ''))) this.scanNet(options);
            return this.scanList;
        },

        // While a UPS is listed only a forced scan looks for more, so the
        // periodic scan does not come until the last UPS is removed.
        scanUsb: function (force) {
            var link = this.protocolLinks.USB;
            if (!link || !this.setting('acquisition/scan/usb', true)) return;
            if (!force && this.withList(this.putOffScanWhileListed)) return;
            var entries = link.enumerate();
            for (var i = 0; i < entries.length; i++) {
                var usbDevice = entries[i], key = this.usbKey(usbDevice), row = this.usbTable[key];
                if (!row) continue;
                $log('+Acquisition', 'Found Device: {usbDevice:1}', { usbDevice: usbDevice });
                // A listed UPS holds its interface, so a second open of it
                // would fail: the listed record answers for it.
                var device = this.listedAtPath(link, usbDevice._devicePath);
                if (!device) {
                    usbDevice.usbID = key;
                    usbDevice.type = row.type;
                    usbDevice.connection = link;
                    device = this.setDevice(usbDevice);
                }
                if (!device || !device.uid) continue;
                $log('Acquisition', 'Scan: Add Device Info: {device:1}', { device: device });
                this.addScanEntry({
                    uid: device.uid, type: device.type, name: device.name, serialNumber: device.iSerialNumber,
                    connectMode: 'USB', accessMode: 'open'
                });
            }
        },

        listedAtPath: function (link, path) {
            var records = this.listedRecords();
            for (var i = 0; i < records.length; i++)
                if (records[i].connection === link && records[i]._devicePath === path) return records[i];
            return undefined;
        },

        addScanEntry: function (entry) {
            this.withList(function () { this.scanList[entry.uid] = entry; });
        },

        // --- Drivers and devices -----------------------------------------------------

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
                driver.start(device, this.deliver);
                if (!device.uid) {
                    $log('Acquisition', "Error: Device UID not defined: '{device:1}'", { device: device });
                    return null;
                }
                var listing = this.listRecord(device), record = listing.record, uid = device.uid;
                if (!listing.listed) {
                    $log('Acquisition', "Add device '{device.uid}'", { 'device.uid': uid });
                    this.tickAt(TaskScheduler.now());
                    Store.set(['devices', uid, 'uid'], uid);
                } else {
                    $log('Acquisition', "Update device '{device.uid}' -> {device:1}", { 'device.uid': uid, device: device });
                    // A new record opened the UPS only to learn its uid.
                    if (record !== device) this.closeConnection(device);
                }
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
            if (data[path] != value) {
                params['data[path]'] = loggedValue(path, data[path]);
                $log('+Acquisition', "Warning: Device '{device.uid}' driver set function returned different value for '{path}': {data[path]:1} (expected {value:1})", params);
                Store.set(['devices', device.uid, 'status', path], value);
            }
            this.setData(device, data, false);
            return data[path];
        },

        sendCommand: function (uid, command) {
            var device = this.getDevice(uid);
            if (device && device.driver && typeof device.driver.sendCommand == 'function') return device.driver.sendCommand(device, command);
        },

        // --- The tick and the driver steps ------------------------------------------

        // One list operation for every record, and one look at the tick for
        // the soonest wait.
        getData: function () {
            var now = TaskScheduler.now(), wallNow = Date.now();
            // Events are dated on the wall clock; the tick is on the scheduler's.
            this.purgeEvents(wallNow);
            this.tickAt(now + this.purgeDue + 1 - wallNow);
            this.tickAt(this.withList(this.advanceAll, now));
        },

        // The soonest date a record is due by, or undefined.
        advanceAll: function (now) {
            var soonest;
            for (var i = 0; i < this.deviceOrder.length; i++) {
                var date = this.advanceListed(this.deviceList[this.deviceOrder[i]], now);
                if (date !== undefined && (soonest === undefined || date < soonest)) soonest = date;
            }
            return soonest;
        },

        tickAt: function (date) {
            if (date !== undefined) TaskScheduler.bringForward(this.tickTask.name, this.onBeat(date, TaskScheduler.now()));
        },

        onBeat: function (date, now) {
            return date > now ? Math.ceil(date / this.TICK_BEAT) * this.TICK_BEAT : date;
        },

        // Under the list's lock: the date a pending record waits for while its
        // step thread does not run; for a record due, its step thread starts.
        // A record no longer listed, or of a module that stops, gets no step.
        advanceListed: function (device, now) {
            if (this.stopping || this.deviceList[device.uid] !== device || device.stepsTask) return;
            if (!device.driver) {
                $log('Acquisition', "Error: Device '{uid}' has no driver defined", device);
                return;
            }
            if (device.state == 'stopped') return;
            if (device.state == 'pending' && device.transition.date > now) return device.transition.date;
            device.stepsTask = TaskScheduler.addTask({
                name: "Acquisition.driver.getData('" + device.uid + "', '" + device.state + "')", scope: this,
                actionName: 'runSteps', args: [device], useThread: true
            }) || null;
        },

        // Under the list's lock: after the device's sign that its status
        // changed, the summary step it waits for is due now, not at the end of
        // its polling period. Other states keep their delays.
        dueNow: function (device) {
            if (device.state == 'pending' && device.transition.state == 'summary') device.transition.date = 0;
        },

        // A device's step thread: its steps, each followed by a wait here for
        // the next one while that is due soon (a change the device reports
        // ends the wait); when it is not, the record goes back to the tick.
        // Every device has a thread of its own, so that a slow device never
        // holds up another one's step. A step that throws is a failed step:
        // its record goes through reset. Each round lends its wake-up to the
        // run loop's tasks with slack (the tick).
        runSteps: function (device) {
            try {
                for (;;) {
                    if (this.withList(this.takeDue, device, TaskScheduler.now())) this.stepListed(device);
                    TaskScheduler.lendWake(TaskScheduler.now());
                    if (!this.awaitStep(device)) break;
                }
            } finally {
                this.withList(this.endSteps, device);
                this.tickAt(this.withList(this.advanceListed, device, TaskScheduler.now()));
            }
        },

        // Under the list's lock: whether the record is due now, its pending
        // state taken.
        takeDue: function (device, now) {
            if (this.deviceList[device.uid] !== device || !device.driver || device.state == 'stopped') return false;
            if (device.state == 'pending') {
                if (device.transition.date > now) return false;
                device.state = device.transition.state;
                delete device.transition;
            }
            return true;
        },

        stepListed: function (device) {
            var finished = false;
            this.withList(this.startStep, device);
            try {
                var next = device.driver.getData(device);
                finished = true;
                this.takeNextState(device, next);
            } finally {
                if (!finished) this.pend(device, 'reset', this.FAILED_STEP_DELAY);
                this.withList(this.endStep, device);
            }
        },

        startStep: function (device) {
            device.task = device.stepsTask;
        },

        endStep: function (device) {
            device.task = null;
        },

        // True once the record's next step is due, after a wait for it here;
        // false when it is no longer stepped, or is not due within
        // STEP_THREAD_WAIT and its driver cannot wait for a change (the thread
        // then ends). A driver that can (awaitChange: the UPS's input report,
        // read on this thread, so a unit needs no thread of its own for it)
        // waits for the whole delay: the change ends it.
        awaitStep: function (device) {
            for (;;) {
                var wait = this.withList(this.waitForStep, device, TaskScheduler.now());
                if (wait <= 0) return wait === 0;
                var changed = typeof device.driver.awaitChange == 'function' ? device.driver.awaitChange(device, wait) : undefined;
                if (changed) {
                    this.withList(this.dueNow, device);
                } else if (changed === undefined) {
                    if (wait > this.STEP_THREAD_WAIT) return false;
                    System.sleep(wait);
                }
            }
        },

        // Under the list's lock: 0 when the record's step is due now, -1 when
        // it is no longer stepped (or the module stops), else the ms to the
        // first whole second it is due by.
        waitForStep: function (device, now) {
            if (this.stopping || this.deviceList[device.uid] !== device || !device.driver || device.state == 'stopped') return -1;
            var due = device.state == 'pending' ? this.onBeat(device.transition.date, now) : now;
            return Math.max(due - now, 0);
        },

        // The record's step thread is done: its next step due starts another.
        endSteps: function (device) {
            device.stepsTask = null;
        },

        takeNextState: function (device, next) {
            if (next && next.state != 'stopped') {
                if (Logger.check('+Acquisition'))
                    $log('+Acquisition', "Device '{device.uid}' state: '{device.state}' -> nextState: '{nextState.state}'",
                        { 'device.uid': device.uid, 'device.state': device.state, 'nextState.state': next.state });
                if (next.msDelay) this.pend(device, next.state, next.msDelay);
                else device.state = next.state;
                return;
            }
            device.state = 'stopped';
            if (typeof device.driver.stop == 'function') device.driver.stop(device);
        },

        pend: function (device, state, msDelay) {
            device.transition = { state: state, date: TaskScheduler.now() + msDelay };
            device.state = 'pending';
        }
    };

    for (var p = 0; p < PARTS.length; p++) attachPart(Acquisition, PARTS[p]);
    return Acquisition;
})()
