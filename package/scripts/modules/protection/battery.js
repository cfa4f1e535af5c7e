// The time the power source went on battery, which the countdowns on
// battery count from. It is taken when the first report of the cut reaches
// the store, not at the next check, and kept with the unit's record
// (devices/<uid>/state/onBattery, which acquisition's dump keeps across a
// restart of the agent), so that a unit lost right after the cut, or an
// agent restarted during the countdown, still shuts down on time.
// A unit that is lost takes its record out of the store: the module keeps it,
// so that the same unit found again still on battery counts from the cut.
// The time is on the uptime clock with the boot it belongs to: a restart
// keeps it, a step of the wall clock does not move it, and after a reboot
// the countdown starts again rather than shutting the computer down as soon
// as it starts.
// A part of protection.js (see attachPart).
(function () {
    var methods = {};
    var MAINS_WATCHER = 'Protection.mains';
    var AC_PRESENT = 'UPS.PowerSummary.PresentStatus.ACPresent';
    var BOOT_ID_FILE = '/proc/sys/kernel/random/boot_id';

    function recordPath(uid) {
        return ['devices', uid, 'state', 'onBattery'];
    }

    // The rules watch it as one of their inputs.
    methods.batteryRecordPath = recordPath;

    // Follows the reports of the unit with that uid (none without one).
    methods.watchMains = function (uid) {
        if (uid === this.mainsUid) return;
        if (this.mainsUid) Store.unwatch(MAINS_WATCHER);
        this.mainsUid = uid || null;
        if (!this.mainsUid) return;
        var self = this;
        Store.watch(MAINS_WATCHER, ['devices', uid, 'status', AC_PRESENT], function (path, value) {
            self.mainsReported(uid, value);
        });
    };

    // On a step thread, as the report is stored. A removed value (the unit
    // is gone) changes nothing.
    methods.mainsReported = function (uid, value) {
        if (value === undefined || value === null) return;
        if (value == 1) {
            this.lostOnBattery = null;
            Store.set(recordPath(uid), null);
        } else if (!Store.get(recordPath(uid))) {
            Store.set(recordPath(uid), this.batteryRecord(uid) || { since: this.clock(), boot: this.bootId() });
        }
    };

    // The unit's record (in the store, or kept since the unit was lost) when
    // it belongs to this boot, else null.
    methods.batteryRecord = function (uid) {
        var record = uid ? Store.get(recordPath(uid)) : null;
        var lost = this.lostOnBattery;
        if (!record && lost && lost.uid === uid) record = lost.record;
        if (!record || record.boot !== this.bootId() || !(record.since <= this.clock())) return null;
        return record;
    };

    // The power source is lost: its record goes with its store entry.
    methods.keepLostRecord = function (uid) {
        var record = this.batteryRecord(uid);
        this.lostOnBattery = record ? { uid: uid, record: record } : null;
    };

    // In a check, once the rules are stored: on battery, the countdowns
    // count from the record (made now when no report made it); on mains the
    // record goes.
    methods.keepBatteryStart = function (now) {
        var uid = this.config.powerSource, record = this.batteryRecord(uid);
        if (this.state('onBattery') !== 1) {
            this.lostOnBattery = null;
            if (Store.get(recordPath(uid))) this.saveBatteryRecord(uid, null);
            return;
        }
        if (!record) record = { since: this.clock(), boot: this.bootId() };
        if (!Store.get(recordPath(uid))) this.saveBatteryRecord(uid, record);
        var since = Math.ceil((record.since - this.secondPhase) / 1000);
        if (since === this.updates.onBattery) return;
        if (record.since < this.startedAt)
            $log('Protection', "Power source device '{uid}' on battery since {seconds} s, before this start: the countdown goes on from then",
                { uid: uid, seconds: now - since });
        this.updates.onBattery = since;
    };

    methods.saveBatteryRecord = function (uid, record) {
        Store.set(recordPath(uid), record);
        Acquisition.dumpData();
    };

    // Read once: it changes only with a reboot.
    methods.bootId = function () {
        if (this.boot === undefined) {
            var file = new File(BOOT_ID_FILE, 'r');
            this.boot = String.trim(file.read(64) || '');
            file.close();
        }
        return this.boot;
    };

    return methods;
})
