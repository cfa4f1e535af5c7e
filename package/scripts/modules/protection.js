// Protection: decides when the computer must be shut down. Every 10 s it
// evaluates its rules (protection/rules.js) against the power source's
// status and the protection settings, keeps the outcome under
// protection/state, sends the countdown notices and launches the shutdown
// action (protection/action.js) once the delay has run out. A check that
// finds no input of the rules moved and no date running stops once the
// power source is found ready: the rules would store what they hold.
(function () {
    // The parts attached at the end (attachPart). protection/action.js: action,
    // recordLaunch, sendShutoff, actionScript, defaultScript, launch,
    // requestPowerDirectly, prepareLaunch, trustedScript, packagedScript,
    // extractScript, removeActionFolder, canHibernate.
    // protection/battery.js: batteryRecordPath, watchMains, mainsReported,
    // batteryRecord, keepLostRecord, keepBatteryStart, saveBatteryRecord, bootId.
    // protection/rules.js: rules, ruleStatusPaths, datedRules, earliestShutdown.
    var PARTS = ['scripts/modules/protection/rules.js', 'scripts/modules/protection/action.js',
        'scripts/modules/protection/battery.js'];
    var STATE = ['protection', 'state'];
    // The store path of one state value.
    function statePath(name) {
        return ['protection', 'state', name];
    }
    // The values a page shows; the others change at every check.
    var COUNTDOWN_STATE = { shutdownDate: true, shutdownLaunched: true };
    // Every check comes on its own 10 s grid: the countdown falls by 10 s
    // from one check to the next, each value once.
    var CHECK_TASK = 'Protection.checkStatus';
    var CHECK_PERIOD = 10000;
    var REARM_TASK = 'Protection.shutdownLaunched.reset';
    var SETTINGS_WATCHER = 'Protection.getSettings';
    var DEVICES_WATCHER = 'Protection.devices';
    var INPUTS_WATCHER = 'Protection.inputs';
    // Seconds without data after which the power source counts as lost.
    var STALE_AFTER = 30;

    // A date or a launch; -1, false and no value at all show no countdown.
    function countdownShown(value) {
        return value === true || value > 0;
    }

    // Notices come every 10 s in the last minute, every 30 s up to three
    // minutes, every minute above.
    function noticePeriod(delay) {
        if (delay <= 60) return 10;
        return delay <= 180 ? 30 : 60;
    }

    var protection = {
        updates: {},
        config: {},
        // True from the communication alarm until the power source's data
        // are read again: the "restored" alarm waits for real data, and a
        // unit that keeps failing raises the alarm once.
        communicationLost: false,
        // The shutdown date that was pending when its power source was lost,
        // with that source's uid: it stands until that unit is read again.
        heldShutdown: null,
        // The shutdown date on the module's clock (seconds), or -1: the
        // state's shutdownDate is the same date on the wall clock.
        shutdownAt: -1,
        // The delay of the last countdown notice, so that no value is
        // announced twice in a row.
        noticeDelay: null,
        // The power source's last update time as read, and when the module saw
        // it change (seconds on its clock).
        lastUpdate: { updated: undefined, seenAt: 0 },
        // Wall clock minus the module's clock, in whole seconds.
        wallOffset: undefined,
        // The module's seconds begin at this millisecond of the clock, that of
        // the first check's date: a check a little late still rounds to its own second.
        secondPhase: 0,
        // When this run of the agent started the module, on its clock.
        startedAt: 0,
        // An input of the rules may have moved since they were last evaluated:
        // a status value they read, the on-battery record, the settings, the
        // device list, or a check that could not evaluate them.
        inputsMoved: true,
        // At the last evaluation a rule with a date had its condition holding:
        // its date moves with time, so every check evaluates again.
        dateRuns: false,

        // The module's clock in milliseconds: the machine's uptime, which
        // setting the wall clock never moves (tests step it). Every time and
        // date of the module is on it; the wall clock only dates what others
        // read (alarms, the state's dates, the log).
        clock: function () {
            return System.getUptime();
        },

        wallClock: function () {
            return Date.now();
        },

        nowSeconds: function () {
            return Math.round((this.clock() - this.secondPhase) / 1000);
        },

        // The module's date in seconds as a date of the task scheduler.
        taskDate: function (seconds) {
            return TaskScheduler.now() + seconds * 1000 + this.secondPhase - this.clock();
        },

        // The offset follows a step of the wall clock, not the jitter of two reads.
        wallSeconds: function (seconds) {
            var exact = (this.wallClock() - this.clock() + this.secondPhase) / 1000;
            if (this.wallOffset === undefined || Math.abs(exact - this.wallOffset) > 1) this.wallOffset = Math.round(exact);
            return seconds + this.wallOffset;
        },

        init: function () {
            global.Protection = this;
            this.config = Settings.get('protection', {});
            this.updates = {};
            this.communicationLost = false;
            this.heldShutdown = null;
            this.shutdownAt = -1;
            this.noticeDelay = null;
            this.lastUpdate = { updated: undefined, seenAt: 0 };
            this.startedAt = this.clock();
            this.inputsMoved = true;
            this.dateRuns = false;
            if (!this.config.enabled) return;
            $log('Protection', 'Start Protection module with configuration: {config:1}', { config: this.config });
            this.start();
        },

        start: function () {
            var self = this;
            this.prepareLaunch();
            Settings.watch(SETTINGS_WATCHER, 'protection', function (path, value) { self.getSettings(path, value); });
            Settings.watch(DEVICES_WATCHER, 'acquisition/devices', function (path, value) { self.checkDevices(path, value); });
            this.secondPhase = (this.clock() + 5000) % 1000;
            TaskScheduler.addTask({ name: CHECK_TASK, scope: this, actionName: 'checkStatus', delay: 5000, interval: CHECK_PERIOD });
        },

        // The device-list watcher stays: removals during the agent's stop
        // still record the loss of communication.
        stop: function () {
            Settings.unwatch(SETTINGS_WATCHER);
            this.watchMains(null);
            this.watchInputs(null);
            TaskScheduler.removeTask(CHECK_TASK);
            this.removeActionFolder();
        },

        // During a check, states holds the store's state node, read once:
        // the store writes changed values into that same object, and only
        // this module writes them.
        states: null,

        state: function (name) {
            var states = this.states || Store.get(STATE);
            return states ? states[name] : undefined;
        },

        // Stores a changed state value with the time of its change; pages
        // follow the countdown through the events of its date and launch.
        storeState: function (name, value, now) {
            var previous = this.state(name);
            if (value === previous) return;
            Store.set(statePath(name), value);
            if (hasOwn(COUNTDOWN_STATE, name) && (countdownShown(previous) || countdownShown(value))) {
                var change = {};
                change[name] = value;
                Acquisition.setEvent(STATE, change);
            }
            this.updates[name] = now;
            $log('Protection', "Update State at {now} -> '{name}' = {value:1}", { now: this.wallSeconds(now), name: name, value: value });
            this.runAdvancedActions(name, value);
        },

        // A value stored without update time and without advanced action.
        storeStateDirectly: function (name, value) {
            Store.set(statePath(name), value);
        },

        // Read by path: merging the settings keeps the default false over
        // the object that the user settings put in its place.
        runAdvancedActions: function (name, value) {
            if (Settings.get('protection/advancedActions/enabled', false) !== true) return;
            this.action({ action: 'event', event: name, value: value });
            if (value !== 1 || Settings.get(['protection', 'advancedActions', 'shutdownActions', name], false) !== true) return;
            this.storeStateDirectly('shutdownReason', name);
            this.action({ action: this.config.shutdownType, event: name, value: value });
        },

        // The check context the rules read; the power source's status is
        // read from the store once for all of them.
        checkContext: function (now) {
            var self = this, status = Store.get(['devices', this.config.powerSource, 'status'], {});
            return {
                now: now,
                loadSegment: this.setting('loadSegment', 1),
                status: function (path, def) {
                    var value = status[path];
                    return value === undefined || value === null ? def : value;
                },
                setting: function (key, def) { return self.setting(key, def); },
                state: function (name) { return self.state(name); },
                number: function (name) { return Number(self.state(name)); },
                since: function (name) { return self.since(name, now); }
            };
        },

        setting: function (key, def) {
            var value = this.config[key];
            return value === undefined || value === null ? def : value;
        },

        since: function (name, now) {
            if (hasOwn(this.updates, name)) return this.updates[name];
            $log('Protection', "Error: State '{name}' does not have a valid event date, returning current time", { name: name });
            return now;
        },

        checkStatus: function () {
            if (!this.config.enabled) return;
            this.states = Store.get(STATE);
            try {
                this.checkWithStates(this.nowSeconds());
            } finally {
                this.states = null;
            }
        },

        checkWithStates: function (now) {
            if (!this.config.powerSource) this.choosePowerSource();
            var ready = this.checkReady(now);
            if (ready) this.restoreCommunication(now);
            // The next check that can evaluate the rules does.
            if (this.heldShutdown || !ready) this.inputsMoved = true;
            if (this.heldShutdown) {
                this.continueHeldShutdown(now);
                return;
            }
            if (!ready || !this.rulesDue()) return;
            this.evaluate(now);
            this.launchWhenDue(now);
        },

        // With no input moved, no date running and no shutdown pending, the
        // rules would store what they hold: the check stops at readiness.
        rulesDue: function () {
            return this.inputsMoved || this.dateRuns || this.shutdownAt > 0;
        },

        // The rules on the power source's status as the store holds it.
        evaluate: function (now) {
            // Before the status is read: a value stored from now on is seen by the next check.
            this.inputsMoved = false;
            var c = this.checkContext(now);
            for (var i = 0; i < this.rules.length; i++) this.storeState(this.rules[i].name, this.rules[i].value(c), now);
            this.keepBatteryStart(now);
            var dated = this.datedRules(c);
            this.dateRuns = dated.length > 0;
            // The computer is not powered by the UPS: the countdown state stays as it was.
            if (this.state('outputOff') == 1) return;
            this.computeShutdown(this.earliestShutdown(c, dated), now);
        },

        choosePowerSource: function () {
            this.storeStateDirectly('ready', 0);
            var first = Acquisition.getDevice(0);
            if (!first) return;
            $log('Protection', "No configured power source, set device #0 '{0}' as power source", first.uid);
            this.setPowerSource({ uid: first.uid });
        },

        checkReady: function (now) {
            var uid = this.config.powerSource;
            var deviceState = Store.get(['devices', uid, 'state'], {});
            var ready = false;
            if (deviceState.updated > 0) {
                var ellapsed = this.sinceUpdate(deviceState.updated, now);
                // A countdown in progress goes on with the last known values.
                if (ellapsed > STALE_AFTER && !(this.state('shutdownDate') > 0))
                    $log('Protection', "Device '{uid}' not updated since {ellapsed} seconds, reset protection state",
                        { uid: uid, ellapsed: ellapsed });
                else
                    ready = deviceState.initialized === true;
            } else {
                var previous = this.state('ready');
                if (previous === 1 || previous === undefined)
                    $log('Protection', "Waiting for updates on device '{uid}' to enable protection feature...", { uid: uid });
            }
            this.storeState('ready', ready ? 1 : 0, now);
            return ready;
        },

        // Seconds since the power source's last update, on the module's clock.
        // The update is dated on the wall clock: an age read on it counts from
        // the check that saw it, less at most the time since the check before.
        sinceUpdate: function (updated, now) {
            var last = this.lastUpdate;
            if (updated !== last.updated) {
                var age = (this.wallClock() - updated) / 1000;
                last.updated = updated;
                last.seenAt = now - Math.min(Math.max(age, 0), CHECK_PERIOD / 1000);
            }
            return Math.round(now - last.seenAt);
        },

        // The power source's data are read: the lost unit is back.
        restoreCommunication: function (now) {
            var held = this.heldShutdown;
            if (held && held.uid === this.config.powerSource) {
                $log('Protection', "Power source device '{0}' read again, shutdown countdown follows its data", held.uid);
                this.heldShutdown = null;
            }
            if (!this.communicationLost || this.heldShutdown) return;
            this.communicationLost = false;
            this.sendAlarm({ level: 1, src: 'System', path: 'System.CommunicationLost', value: 0 });
        },

        // Without data from the unit that set the date, the date stands:
        // the computer still shuts down in time.
        continueHeldShutdown: function (now) {
            var delay = Math.max(-1, Math.floor((this.shutdownAt - now) / 10) * 10);
            this.storeState('shutdownDate', this.wallSeconds(this.shutdownAt), now);
            this.storeState('shutdownDelay', delay, now);
            this.notifyCountdown(delay, now);
            this.launchWhenDue(now);
        },

        computeShutdown: function (shutdown, now) {
            if (!shutdown) {
                this.shutdownAt = -1;
                this.noticeDelay = null;
                this.storeState('shutdownReason', 'none', now);
                this.storeState('shutdownDate', -1, now);
                this.storeState('shutdownDelay', -1, now);
                // At rest it is 0 already: no store write at every check.
                if (this.state('lastNotificationDate') !== 0) this.storeStateDirectly('lastNotificationDate', 0);
                return;
            }
            var delay = Math.max(-1, Math.floor((shutdown.date - now) / 10) * 10);
            this.shutdownAt = shutdown.date;
            this.storeState('shutdownReason', shutdown.reason, now);
            this.storeState('shutdownDate', this.wallSeconds(shutdown.date), now);
            this.storeState('shutdownDelay', delay, now);
            $log('+Protection', "Shutdown event computed: reason='{reason}', date={date} - now={now} -> delay={delay}",
                { reason: shutdown.reason, date: shutdown.date, now: now, delay: delay });
            this.notifyCountdown(delay, now);
        },

        // A value is announced once: a check brought forward to the date, or
        // two checks that round to the same delay, repeat none.
        notifyCountdown: function (delay, now) {
            var period = noticePeriod(delay);
            var due = !this.state('lastNotificationDate') || delay % period === 0;
            if (delay === this.noticeDelay) due = false;
            else if (delay === 0) due = true;
            if (delay >= 0 && due) this.sendNotice(delay === 0 ? 3 : 2, delay, now);
            var nextNotificationDelay = delay > 0 ? delay % period || period : 0;
            $log('+Protection', 'Next notification in {nextNotificationDelay} seconds', { nextNotificationDelay: nextNotificationDelay });
        },

        sendNotice: function (level, delay, now) {
            this.sendAlarm({ level: level, src: 'System', path: 'Local.RunTimeToShutdown', value: delay });
            this.noticeDelay = delay;
            this.storeStateDirectly('lastNotificationDate', this.wallSeconds(now));
        },

        // Launched once per re-arm period while the delay stays at or below 0,
        // and never before the date: a delay shown as 0 while the date is a
        // few seconds off brings the next check forward to the date.
        launchWhenDue: function (now) {
            if (!(this.shutdownAt > 0) || !(this.state('shutdownDelay') <= 0) || this.state('shutdownLaunched') === true)
                return;
            if (this.shutdownAt > now) {
                TaskScheduler.bringForward(CHECK_TASK, this.taskDate(this.shutdownAt));
                return;
            }
            $log('Protection', "Shutdown event reached on trigger: '{0}'", this.state('shutdownReason'));
            this.storeState('shutdownLaunched', true, now);
            var self = this;
            TaskScheduler.addTask({
                name: REARM_TASK,
                delay: Math.max(30 + (Number(this.state('shutdownDuration')) || 0), 120) * 1000,
                action: function () { self.storeState('shutdownLaunched', false, self.nowSeconds()); }
            });
            this.action({ action: this.config.shutdownType });
        },

        // --- Power source -------------------------------------------------------

        setPowerSource: function (params) {
            params = params || {};
            var uid = params.uid;
            var device = uid ? Acquisition.getDevice(String(uid)) : null;
            if (!device && hasOwn(Acquisition.scanList, uid)) device = Acquisition.scanList[uid];
            if (device && device.uid) {
                if (params.password) device.authentication = { userName: params.userName, password: params.password };
                Acquisition.setDevice(device);
                // Depth 1: the password stays out of the log.
                $log('Protection', 'Set device as power source: {device:1}', { device: device });
                Settings.set('protection/powerSource', device.uid);
            } else {
                Settings.set('protection/powerSource', null);
                $log('Protection', 'Remove Power source', {});
            }
            this.removeDevicesOtherThan(uid);
        },

        listedDevices: function () {
            var devices = [];
            for (var device = Acquisition.getDevice(0); device; device = Acquisition.getDevice(devices.length))
                devices.push(device);
            return devices;
        },

        removeDevicesOtherThan: function (uid) {
            var devices = this.listedDevices();
            for (var i = 0; i < devices.length; i++) if (devices[i].uid !== uid) Acquisition.removeDevice(devices[i]);
        },

        // --- Settings watchers ----------------------------------------------------

        getSettings: function (path, value) {
            this.config = Settings.get('protection', {});
            this.inputsMoved = true;
            var uid = this.config.enabled ? this.config.powerSource : null;
            this.watchMains(uid);
            this.watchInputs(uid);
            $log('Protection', "Watcher: Get protection settings: '{path}' -> {value:1}", { path: path, value: value });
            Acquisition.setEvent(path, this.config);
        },

        checkDevices: function (path, value) {
            if (!this.config.enabled) return;
            $log('Protection', "Watcher: Get device list: '{path}' -> {value:1}", { path: path, value: value });
            var powerSource = this.config.powerSource;
            if (!powerSource && value !== undefined && value !== null) {
                var first = Acquisition.getDevice(0);
                if (first) {
                    this.setPowerSource({ uid: first.uid });
                    $log('Protection', "Power source device '{0}' detected, set or reset power source", first.uid);
                }
            } else if (powerSource && !hasOwn(Settings.get('acquisition/devices', {}), powerSource)) {
                // Only a power source that was set can be lost: a fresh
                // install has none, and its first start raises no alarm.
                $log('Protection', "Power source device '{0}' removed, resetting power source", powerSource);
                this.countdownLastData(powerSource);
                this.holdShutdown(powerSource);
                this.keepLostRecord(powerSource);
                Settings.set('protection/powerSource', null);
                // Not ready from now on, not only from the next check: the
                // systray and the pages show the loss at once.
                this.storeState('ready', 0, this.nowSeconds());
                this.loseCommunication();
            }
            this.inputsMoved = true;
            Acquisition.setEvent(path, Settings.get('acquisition/devices', {}));
        },

        // The status values the rules read and the on-battery record of the
        // unit with that uid (none without one); a change to any of them, on
        // whichever thread stores it, makes the next check evaluate the rules.
        // A record that goes changes nothing they compute: on mains they
        // remove it themselves, on battery they run at every check.
        // One watcher id for all, removed at once.
        watchInputs: function (uid) {
            Store.unwatch(INPUTS_WATCHER);
            if (!uid) return;
            var self = this, paths = this.ruleStatusPaths(this.setting('loadSegment', 1));
            var moved = function () { self.inputsMoved = true; };
            for (var i = 0; i < paths.length; i++) Store.watch(INPUTS_WATCHER, ['devices', uid, 'status', paths[i]], moved);
            Store.watch(INPUTS_WATCHER, this.batteryRecordPath(uid), function (path, record) { if (record) moved(); });
        },

        // A unit lost on battery before a check saw the cut: its countdown is
        // that of its last data, as if it stayed on battery.
        countdownLastData: function (uid) {
            if (this.shutdownAt > 0 || this.heldShutdown || this.state('ready') !== 1 || !this.batteryRecord(uid)) return;
            this.states = Store.get(STATE);
            try {
                this.evaluate(this.nowSeconds());
            } finally {
                this.states = null;
            }
        },

        holdShutdown: function (uid) {
            var date = this.state('shutdownDate');
            if (!uid || !(this.shutdownAt > 0) || this.heldShutdown) return;
            this.heldShutdown = { uid: uid };
            $log('Protection', "Power source device '{uid}' lost during a shutdown countdown: the shutdown stays due at {date}",
                { uid: uid, date: date });
        },

        loseCommunication: function () {
            if (this.communicationLost) return;
            this.communicationLost = true;
            this.sendAlarm({ level: 4, src: 'System', path: 'System.CommunicationLost', value: 1 });
        },

        // --- Alarms ---------------------------------------------------------------

        // Stored under "@" and its time, or the next free number after it:
        // acquisition picks the key and stores the alarm under the store lock.
        sendAlarm: function (alarm) {
            var date = alarm.date !== undefined ? alarm.date : this.wallClock();
            var record = S('{date}|{level}|{src}|{path}/{value}',
                { date: date, level: alarm.level, src: alarm.src, path: alarm.path, value: alarm.value });
            Acquisition.setEvent('alarms', Acquisition.storeAlarms(date, [record]));
            Acquisition.dumpData();
        }
    };

    for (var p = 0; p < PARTS.length; p++) attachPart(protection, PARTS[p]);
    return protection;
})()
