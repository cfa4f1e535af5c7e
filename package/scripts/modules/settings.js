// The configuration of every role: the package's defaults overlaid by the
// user's differences from them, kept in the store under settings/defaults
// and settings/config and saved to and reloaded from the user file.
({
    options: {},
    defaultsTree: {},
    change: false,
    // One save or load of the user file at a time: the periodic check and
    // a caller that waits for its change to be on disk.
    fileMutex: undefined,
    // True while the user file on disk is one that cannot be parsed: it is
    // the user's, so nothing is written over it until it changes.
    invalidFile: false,
    // The user file's values that their settings cannot hold, each {keys,
    // reason}: left out in memory, so that their defaults apply.
    refusedValues: [],
    lastConfigUpdateTime: 0,
    sha256: undefined,
    // The file time whose bytes were last read once its second had passed:
    // a later write carries a later time, so that file is not read again.
    settledTime: undefined,
    // File times have whole seconds; the margin covers the file system's clock.
    SETTLE_DELAY: 2000,
    taskScheduler: undefined,
    taskName: undefined,
    // The check runs this often, unless the user file is watched: then it
    // runs when the file changes (at once) or the user layer does (within
    // the period), and only WATCHED_CHECK_PERIOD apart otherwise, for file
    // systems that tell no change; that check may come early in a pass made
    // for another task.
    CHECK_PERIOD: 1000,
    WATCHED_CHECK_PERIOD: 60000,
    WATCHED_CHECK_SLACK: 10000,
    WATCH_TASK: 'Settings.watchFile',
    fileWatch: null,
    DEFAULTS: ['settings', 'defaults'],
    CONFIG: ['settings', 'config'],

    init: function (options) {
        include('scripts/libs/store.js');
        include('scripts/libs/setting_rules.js');
        options = options || {};
        this.fileMutex = new Mutex();
        var self = this;
        if (options.fileName) {
            this.options.fileName = options.fileName;
            File.createPath(File.pathInfo(options.fileName).dir);
            File.removeLeftovers(options.fileName);
        }
        if (options.defaultsFile) {
            this.options.defaultsFile = options.defaultsFile;
            // The store keeps no empty object, so the file's tree tells them.
            this.defaultsTree = Store.load(options.defaultsFile, this.DEFAULTS) || {};
        }
        if (options.taskScheduler) {
            this.taskScheduler = options.taskScheduler;
            this.taskName = 'Check Settings Update';
        }
        Store.watch('Settings.checkUpdate', 'settings/config', function () {
            self.change = true;
            if (self.taskScheduler) self.taskScheduler.bringForward(self.taskName, self.taskScheduler.now() + self.CHECK_PERIOD);
        });
        this.load();
    },

    start: function () {
        if (!this.taskScheduler) return;
        this.addCheckTask(this.CHECK_PERIOD);
        if (this.options.fileName)
            this.taskScheduler.addTask({ name: this.WATCH_TASK, scope: this, actionName: 'followFile', useThread: true });
    },

    stop: function () {
        if (!this.taskScheduler) return;
        this.taskScheduler.removeTask(this.taskName);
        this.taskScheduler.removeTask(this.WATCH_TASK);
        var watch = this.fileWatch;
        this.fileWatch = null;
        if (watch) watch.close();
    },

    // Without slack, the check keeps to its period.
    addCheckTask: function (interval, slack) {
        this.taskScheduler.addTask({ name: this.taskName, scope: this, actionName: 'checkUpdate', interval: interval, slack: slack });
    },

    // On a pool thread for as long as the watch lasts. Without a watch, or
    // once its folder is gone, the file is checked every period again.
    followFile: function () {
        var fileName = this.options.fileName, watch;
        try {
            watch = new FileWatch(fileName);
        } catch (error) {
            $log('Settings', "Warning: '{fileName}' cannot be watched, it is read again every second: {message}",
                { fileName: fileName, message: error && error.message });
            return;
        }
        this.addCheckTask(this.WATCHED_CHECK_PERIOD, this.WATCHED_CHECK_SLACK);
        this.fileWatch = watch;
        while (watch.wait() == 1) this.taskScheduler.bringForward(this.taskName, this.taskScheduler.now());
        if (this.fileWatch !== watch) return;
        this.fileWatch = null;
        $log('Settings', "Warning: the folder of '{fileName}' is gone, the file is read again every second", { fileName: fileName });
        this.addCheckTask(this.CHECK_PERIOD);
    },

    keysOf: function (path) {
        if (isArray(path)) return path;
        return path === undefined || path === '' ? [] : String(path).split('/');
    },

    get: function (path, defaultValue) {
        var keys = this.keysOf(path);
        var defValue = Store.get(this.DEFAULTS.concat(keys));
        var cfgValue = Store.get(this.CONFIG.concat(keys));
        if (this.isObject(defaultValue) || this.isObject(defValue) || this.isObject(cfgValue))
            return merge(merge(defValue, defaultValue), cfgValue);
        if (cfgValue !== undefined) return cfgValue;
        if (defValue !== undefined) return defValue;
        return defaultValue;
    },

    isObject: function (value) {
        return value !== null && typeof value == 'object';
    },

    set: function (path, value) {
        var keys = this.keysOf(path);
        var changed = this.setLayer(keys, value);
        if (changed) {
            $log('Settings', 'Set [{path}] = {value:1}', { path: keys.join('/'), value: value });
            this.change = true;
            if (!this.taskScheduler) this.save();
        }
        return changed;
    },

    // set, then the user file written before it returns: the answer is
    // the change count, or false when the change could not reach the disk.
    setAndSave: function (path, value) {
        var changed = this.set(path, value);
        if (changed && this.options.fileName && !this.save()) return false;
        return changed;
    },

    setLayer: function (keys, value) {
        if (!this.options.defaultsFile) return Store.set(this.CONFIG.concat(keys), value) ? 1 : 0;
        var def = Store.get(this.DEFAULTS.concat(keys));
        if (this.isObject(def) && !isArray(def) && this.hasKeys(def)) {
            var changed = false;
            for (var key in def) {
                if (!def.hasOwnProperty(key)) continue;
                var entry = this.isObject(value) ? value[key] : undefined;
                changed |= this.setLayer(keys.concat([key]), entry);
            }
            if (JSON.stringify(Store.get(this.CONFIG.concat(keys))) == '{}') Store.set(this.CONFIG.concat(keys), null);
            return changed;
        }
        // An object default without keys (such as acquisition/devices) is
        // written entry by entry, below it; the whole of it is not a setting.
        if (this.isEmptyObjectDefault(keys)) return false;
        if (def !== undefined && JSON.stringify(def) == JSON.stringify(value)) value = undefined;
        return Store.set(this.CONFIG.concat(keys), value) ? 1 : 0;
    },

    isEmptyObjectDefault: function (keys) {
        var node = this.defaultsTree;
        for (var i = 0; i < keys.length; i++) {
            if (!this.isObject(node) || !node.hasOwnProperty(keys[i])) return false;
            node = node[keys[i]];
        }
        return this.isObject(node) && !isArray(node) && !this.hasKeys(node);
    },

    hasKeys: function (object) {
        for (var key in object) if (object.hasOwnProperty(key)) return true;
        return false;
    },

    // A user file that cannot be parsed is read again once it changes and
    // is never written over in the meantime.
    checkUpdate: function () {
        if (this.change && !this.invalidFile) this.save();
        else this.load();
    },

    // The file's own bytes tell a change within the same second apart.
    fileDigest: function (content) {
        return Codecs.SHA256.encode(content === undefined ? '' : content);
    },

    load: function () {
        var fileName = this.options.fileName;
        if (!fileName) return;
        this.fileMutex.lock();
        try {
            this.loadFile(fileName);
        } catch (error) {
            $log('Error', 'Failed to load settings: {message:1} {stack}', { message: error && error.message, stack: error && error.stack });
        } finally {
            this.fileMutex.unlock();
        }
    },

    loadFile: function (fileName) {
        var status = File.status(fileName);
        if (!status) {
            this.invalidFile = false;
            this.change = true;
            this.lastConfigUpdateTime = Date.now();
            $log('Settings', 'Create user settings from scratch', {});
            return;
        }
        if (status.time < this.lastConfigUpdateTime) return;
        if (status.time == this.lastConfigUpdateTime && status.time === this.settledTime) return;
        var settled = Date.now() >= status.time + this.SETTLE_DELAY;
        var content = File.get(fileName);
        var digest = this.fileDigest(content);
        if (status.time == this.lastConfigUpdateTime && digest == this.sha256) {
            if (settled) this.settledTime = status.time;
            return;
        }
        this.lastConfigUpdateTime = status.time;
        this.sha256 = digest;
        var previous = copy(Store.get(this.CONFIG, {}));
        var loaded = Store.load(fileName, this.CONFIG);
        this.invalidFile = loaded === undefined;
        if (this.invalidFile) {
            this.reportFileProblems();
            return;
        }
        this.removeAbsent(previous, loaded || {}, this.CONFIG);
        this.dropRefusedValues();
        this.change = false;
        $log('+Settings', "Load user settings from '{fileName}'", { fileName: fileName });
    },

    // A reload replaces the user layer: keys the file no longer holds go too.
    removeAbsent: function (previous, loaded, keys) {
        for (var key in previous) {
            if (!previous.hasOwnProperty(key)) continue;
            var next = this.isObject(loaded) ? loaded[key] : undefined;
            if (next === undefined) Store.set(keys.concat([key]), null);
            else if (this.isObject(previous[key])) this.removeAbsent(previous[key], next, keys.concat([key]));
        }
    },

    // The file is left as the user wrote it: the next save writes the
    // user layer without the values left out.
    dropRefusedValues: function () {
        var self = this;
        this.refusedValues = SettingRules.refusals([], this.defaultsTree, Store.get(this.CONFIG, {}),
            function (path, def) { return self.get(path, def); });
        for (var i = 0; i < this.refusedValues.length; i++) Store.set(this.CONFIG.concat(this.refusedValues[i].keys), null);
        this.reportFileProblems();
    },

    // Also called once the log file is open, which is after the first load.
    reportFileProblems: function () {
        var fileName = this.options.fileName;
        if (this.invalidFile)
            $log('Settings', "Error: '{fileName}' cannot be read; the settings in memory stay until it is corrected", { fileName: fileName });
        for (var i = 0; !this.invalidFile && i < this.refusedValues.length; i++)
            $log('Settings', "Error: '{fileName}': {reason}; its default applies", { fileName: fileName, reason: this.refusedValues[i].reason });
    },

    // True when the user file holds the user layer. A save that fails keeps
    // the old file and the change pending, so the next check tries again.
    save: function () {
        var fileName = this.options.fileName;
        if (!fileName) return false;
        this.fileMutex.lock();
        try {
            if (!this.change) return true;
            if (this.invalidFile) return false;
            // Cleared before the snapshot: a change made while the file is
            // written marks it again for the next save.
            this.change = false;
            if (!this.writeFile(fileName)) {
                this.change = true;
                $log('Settings', "Error: Unable to save user settings to '{fileName}'", { fileName: fileName });
                return false;
            }
            $log('Settings', "Save user settings to '{fileName}'", { fileName: fileName });
            return true;
        } finally {
            this.fileMutex.unlock();
        }
    },

    writeFile: function (fileName) {
        try {
            if (!Store.save(fileName, this.CONFIG)) return false;
        } catch (error) {
            $log('Settings', "Error: '{message}'", { message: error && error.message });
            return false;
        }
        var status = File.status(fileName);
        this.lastConfigUpdateTime = status ? status.time : Date.now();
        this.sha256 = this.fileDigest(File.get(fileName));
        return true;
    },

    watch: function (id, path, callback) {
        Store.watch(id, this.CONFIG.concat(this.keysOf(path)), function (pathStr, value, info) {
            callback(pathStr, value, info);
        });
    },

    unwatch: function (id) {
        Store.unwatch(id);
    }
})
