// Acquisition's data handler and what it derives from device values: the
// status in the store, alarm records, events and the status dump file.
// A part of acquisition.js (see attachPart).
(function () { return {
    EVENT_LIFETIME: 60000,
    // Acquisition alarm keys start at the batch time rounded down to this.
    ALARM_KEY_STEP: 100,

    // The level of an alarm by device object path and new value; 0 is no alarm.
    alarmLevels: (function () {
        function flag(whenOne) {
            return function (value) { return value === 1 ? whenOne : 1; };
        }
        function outlet(n) {
            var flowPath = 'UPS.OutletSystem.Outlet[' + n + '].FlowID';
            return function (value, valueOf) {
                return value === 0 && valueOf(flowPath) == '1' ? 1 : 0;
            };
        }
        return {
            'System.CommunicationLost': flag(4),
            'System.RunTimeToShutdown': function (value) { return value < 0 ? 0 : value === 0 ? 3 : 2; },
            'UPS.PowerSummary.PresentStatus.ShutdownImminent': flag(3),
            'UPS.PowerSummary.PresentStatus.BelowRemainingCapacityLimit': flag(3),
            'UPS.PowerSummary.PresentStatus.InternalFailure': flag(3),
            'UPS.PowerSummary.PresentStatus.Overload': flag(3),
            'UPS.PowerSummary.PresentStatus.NeedReplacement': flag(3),
            'UPS.PowerSummary.PresentStatus.Good': function (value) { return value === 0 ? 3 : 1; },
            'UPS.PowerSummary.PresentStatus.ACPresent': function (value) { return value === 0 ? 2 : 1; },
            'UPS.OutletSystem.Outlet[2].PresentStatus.SwitchOnOff': outlet(2),
            'UPS.OutletSystem.Outlet[3].PresentStatus.SwitchOnOff': outlet(3)
        };
    })(),

    // The status paths the dump holds, in this order.
    dumpPaths: [
        'UPS.PowerSummary.PresentStatus.ACPresent',
        'UPS.PowerSummary.PresentStatus.Charging',
        'UPS.PowerSummary.PresentStatus.Discharging',
        'UPS.PowerSummary.PresentStatus.Good',
        'UPS.PowerSummary.PresentStatus.BelowRemainingCapacityLimit',
        'UPS.PowerSummary.PresentStatus.ShutdownImminent',
        'UPS.PowerSummary.PresentStatus.InternalFailure',
        'UPS.PowerSummary.PresentStatus.NeedReplacement',
        'UPS.PowerSummary.PresentStatus.Overload',
        'UPS.PowerSummary.PercentLoad',
        'UPS.PowerSummary.RemainingCapacity',
        'UPS.PowerSummary.RunTimeToEmpty',
        'UPS.PowerSummary.DelayBeforeShutdown',
        'UPS.OutletSystem.Outlet[2].PresentStatus.SwitchOnOff',
        'UPS.OutletSystem.Outlet[3].PresentStatus.SwitchOnOff'
    ],

    // SHA-256 of the last dump text written.
    dumpDigest: undefined,

    // --- Data handler ------------------------------------------------------------

    // setData's fresh for values the clients get another way: the last
    // run's status restored at start (the dump and the pages had it), a
    // descriptor's values (its reload event brings them).
    QUIET: 'quiet',

    // The one writer of a device's status. A record that is no longer listed
    // (removed while its step ran) delivers nothing, so that its store entry
    // stays gone. The update time advances unless fresh is false: values
    // that were not read from the device now (identification, a set's
    // read-back, derived values) are no sign that it is monitored. A
    // quiet store raises no alarm, event or dump and is no reading.
    setData: function (device, status, fresh) {
        if (!device || !device.uid || this.deviceList[device.uid] !== device) return;
        var quiet = fresh === this.QUIET, statusPath = ['devices', device.uid, 'status'];
        var changes = this.statusChanges(device, status, statusPath, !quiet);
        if (changes) {
            if (!quiet)
                $log('+Acquisition', "Acquire {device.state} data from device '{device.uid}': {status:1}",
                    { 'device.state': device.state, 'device.uid': device.uid, status: status });
            var alarmsRaised = !quiet && this.raiseAlarms(device, changes);
            var statusRaised = Store.set(statusPath, changes) && !quiet;
            if (statusRaised) this.setEvent(statusPath, this.withoutNulls(changes));
            if (alarmsRaised || statusRaised) this.dumpData();
        }
        if (fresh !== false && !quiet) Store.set(['devices', device.uid, 'state', 'updated'], Date.now());
    },

    // The values of status that differ from the stored ones, or null. A step
    // that found nothing new (most of them) does not look at the store.
    statusChanges: function (device, status, statusPath, logged) {
        var current = null, changes = null;
        for (var path in status) {
            if (!status.hasOwnProperty(path)) continue;
            if (!current) current = Store.get(statusPath, {});
            if (sameStatusValue(status[path], current[path])) continue;
            if (logged) $log('Acquisition', "Set '{device.uid}' -> '{path}' = {value:1}", { 'device.uid': device.uid, path: path, value: status[path] });
            (changes || (changes = {}))[path] = status[path];
        }
        return changes;
    },

    // The alarms of the changes, against the status as it still is; true
    // when storing them changed the store.
    raiseAlarms: function (device, changes) {
        var self = this;
        return this.withStoreLock(function () {
            var alarms = self.getAlarms(device, changes);
            if (!alarms || !Store.set('alarms', alarms)) return false;
            self.setEvent('alarms', alarms);
            return true;
        });
    },

    withoutNulls: function (values) {
        var kept = {};
        for (var key in values) if (values.hasOwnProperty(key) && values[key] !== null && values[key] !== undefined) kept[key] = values[key];
        return kept;
    },

    // The store lock is re-entrant: alarm keys are chosen and stored under it,
    // so that two batches of the same 100 ms never take the same key.
    withStoreLock: function (body) {
        Store.mutex.lock();
        try {
            return body();
        } finally {
            Store.mutex.unlock();
        }
    },

    // --- Alarms --------------------------------------------------------------------

    alarmRecord: function (date, level, src, path, value) {
        return S('{date}|{level}|{src}|{path}/{value}', { date: date, level: level, src: src, path: path, value: value });
    },

    // The alarm records for changed values, under the keys of one batch, or null.
    getAlarms: function (device, changes) {
        var date = Date.now(), status = Store.get(['devices', device.uid, 'status'], {});
        var records = [];
        for (var path in changes) {
            var value = changes[path], levelOf = this.alarmLevels[path];
            if (!changes.hasOwnProperty(path) || !levelOf || value === null || value === undefined || value === status[path]) continue;
            var level = levelOf(value, valueOf);
            if (!(level > 0) || (status[path] === undefined && level <= 1)) continue;
            $log('Acquisition', "Add 'Lvl/{alarmLevel}' alarm for '{objPath}' = {value:1}", { alarmLevel: level, objPath: path, value: value });
            records.push(this.alarmRecord(date, level, device.uid, path, value));
        }
        return records.length ? this.keyAlarms(Math.floor(date / this.ALARM_KEY_STEP) * this.ALARM_KEY_STEP, records) : null;

        // A value of the batch, else of the status.
        function valueOf(other) {
            return changes.hasOwnProperty(other) ? changes[other] : status[other];
        }
    },

    // Keys from base on, skipping those the store already holds.
    keyAlarms: function (base, records) {
        return this.withStoreLock(function () {
            var keyed = {}, number = base;
            for (var k = 0; k < records.length; k++) {
                while (Store.get(['alarms', '@' + number]) !== undefined) number++;
                keyed['@' + number] = records[k];
                number++;
            }
            return keyed;
        });
    },

    // Stores records under the next free keys from base on (the protection
    // module's alarms use their own time); returns them by key.
    storeAlarms: function (base, records) {
        var self = this;
        return this.withStoreLock(function () {
            var keyed = self.keyAlarms(base, records);
            Store.set('alarms', keyed);
            return keyed;
        });
    },

    clearAlarms: function () {
        Store.set('alarms', null);
        this.dumpData();
        return { res: 'OK' };
    },

    // --- Events --------------------------------------------------------------------

    eventId: function (data) {
        return Codecs.SHA1.encode(dump(data, 3)).substring(0, 10).toUpperCase();
    },

    // Event dates only grow, and each is taken under the store lock with its
    // insertion: an answer that holds an event of date D holds every event
    // dated up to D, so a client that goes on after D misses none. Two
    // events set in one millisecond still get dates one apart, so that a poll
    // answered between them does not make its client skip the second.
    lastEventDate: 0,

    setEvent: function (src, data) {
        if (isArray(src)) src = src.join('/');
        var self = this, id = this.eventId(data);
        this.withStoreLock(function () {
            self.lastEventDate = Math.max(Date.now(), self.lastEventDate + 1);
            Store.set(['events', id], { date: self.lastEventDate, src: src, data: data });
        });
    },

    // The tick looks through the events only once one may have passed its
    // lifetime: this date, or at the next tick after any write under "events".
    purgeDue: 0,

    watchEvents: function () {
        var self = this;
        this.purgeDue = 0;
        Store.watch('Acquisition.purgeEvents', 'events', function () { self.purgeDue = 0; });
    },

    purgeEvents: function (now) {
        if (now <= this.purgeDue) return;
        // An event set while this look runs expires after now + the lifetime.
        var events = Store.get('events', {}), stale = [], due = now + this.EVENT_LIFETIME;
        for (var id in events) {
            var event = events[id];
            if (!event || typeof event != 'object' || !(now - event.date <= this.EVENT_LIFETIME)) stale.push(id);
            else due = Math.min(due, event.date + this.EVENT_LIFETIME);
        }
        for (var k = 0; k < stale.length; k++) Store.set(['events', stale[k]], null);
        this.purgeDue = due;
    },

    // --- Status dump -----------------------------------------------------------------

    dumpEnabled: function () {
        return this.setting('acquisition/dump/enabled', true) !== false;
    },

    dumpPath: function () {
        return S(this.setting('acquisition/dump/path', '{appPath}/data/status.json'), { appPath: File.getCurrentWorkingDir() });
    },

    dumpObject: function () {
        var uids = this.listedUids(), result = {};
        if (uids.length) {
            result.devices = {};
            for (var i = 0; i < uids.length; i++) {
                var status = Store.get(['devices', uids[i], 'status'], {}), entry = {};
                for (var k = 0; k < this.dumpPaths.length; k++) {
                    var value = status[this.dumpPaths[k]];
                    if (value !== undefined && value !== null) entry[this.dumpPaths[k]] = value;
                }
                // When the unit went on battery (protection/battery.js): a restart keeps its countdown.
                var onBattery = Store.get(['devices', uids[i], 'state', 'onBattery']);
                if (onBattery) {
                    entry.onBatterySince = onBattery.since;
                    entry.onBatteryBoot = onBattery.boot;
                }
                result.devices[uids[i]] = entry;
            }
        }
        result.alarms = Store.get('alarms', {});
        result.time = Date.now();
        return result;
    },

    // Under the store lock: the dump is one state of the store, and the
    // steps of two devices never write it at the same time.
    dumpData: function () {
        if (!this.dumpEnabled()) return;
        var self = this, path = this.dumpPath();
        this.withStoreLock(function () {
            var text = dump(self.dumpObject(), 3), digest = Codecs.SHA256.encode(text);
            if (digest === self.dumpDigest) return;
            self.dumpDigest = digest;
            $log('+Acquisition', 'Dump data to path: {path:1}...', { path: path });
            self.replaceFile(path, text);
        });
    },

    // Replaced whole: a crash during the write leaves the old dump.
    replaceFile: function (path, text) {
        File.createPath(File.pathInfo(path).dir);
        if (!File.put(path, text)) $log('Acquisition', "Error: Unable to write '{path}'", { path: path });
    },

    // The dump written by an earlier run, or undefined.
    readDump: function () {
        var dataFile = this.dumpPath();
        File.removeLeftovers(dataFile);
        if (!File.status(dataFile)) return undefined;
        try {
            return JSON.parse(File.get(dataFile));
        } catch (e) {
            $log('Acquisition', "Error loading dump data file '{dataFile}': {e:2}", { dataFile: dataFile, e: e });
            return undefined;
        }
    }
}; })
