// The configuration of every role: the package's defaults overlaid by the
// user's differences from them, kept in the store under settings/defaults
// and settings/config and saved to and reloaded from the user file.
({
    options: {},
    change: false,
    lastConfigUpdateTime: 0,
    sha256: undefined,
    taskScheduler: undefined,
    taskName: undefined,
    DEFAULTS: ['settings', 'defaults'],
    CONFIG: ['settings', 'config'],

    init: function (options) {
        include('scripts/libs/store.js');
        options = options || {};
        var self = this;
        if (options.fileName) {
            this.options.fileName = options.fileName;
            File.createPath(File.pathInfo(options.fileName).dir);
        }
        if (options.defaultsFile) {
            this.options.defaultsFile = options.defaultsFile;
            Store.load(options.defaultsFile, this.DEFAULTS);
        }
        if (options.taskScheduler) {
            this.taskScheduler = options.taskScheduler;
            this.taskName = 'Check Settings Update';
        }
        Store.watch('Settings.checkUpdate', 'settings/config', function () {
            self.change = true;
        });
        this.load();
    },

    start: function () {
        if (!this.taskScheduler) return;
        this.taskScheduler.addTask({ name: this.taskName, scope: this, actionName: 'checkUpdate', interval: 1000 });
    },

    stop: function () {
        if (this.taskScheduler) this.taskScheduler.removeTask(this.taskName);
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
        if (this.isObject(def) && !isArray(def)) {
            // An object default without keys (such as acquisition/devices) has no default below it.
            return Store.set(this.CONFIG.concat(keys), value) ? 1 : 0;
        }
        if (def !== undefined && JSON.stringify(def) == JSON.stringify(value)) value = undefined;
        return Store.set(this.CONFIG.concat(keys), value) ? 1 : 0;
    },

    hasKeys: function (object) {
        for (var key in object) if (object.hasOwnProperty(key)) return true;
        return false;
    },

    checkUpdate: function () {
        if (this.change) this.save();
        else this.load();
    },

    // The file's own bytes tell a change within the same second apart.
    fileDigest: function (content) {
        return Codecs.SHA256.encode(content === undefined ? '' : content);
    },

    load: function () {
        var fileName = this.options.fileName;
        if (!fileName) return;
        try {
            var status = File.status(fileName);
            if (!status) {
                this.change = true;
                this.lastConfigUpdateTime = new Date().getTime();
                $log('Settings', 'Create user settings from scratch', {});
                return;
            }
            if (status.time < this.lastConfigUpdateTime) return;
            var content = File.get(fileName);
            var digest = this.fileDigest(content);
            if (status.time == this.lastConfigUpdateTime && digest == this.sha256) return;
            this.lastConfigUpdateTime = status.time;
            this.sha256 = digest;
            var previous = copy(Store.get(this.CONFIG, {}));
            var loaded = Store.load(fileName, this.CONFIG);
            if (loaded === undefined) {
                this.keepAside(fileName);
                return;
            }
            this.removeAbsent(previous, loaded || {}, this.CONFIG);
            this.change = false;
            $log('+Settings', "Load user settings from '{fileName}'", { fileName: fileName });
        } catch (error) {
            $log('Error', 'Failed to load settings: {message:1} {stack}', { message: error && error.message, stack: error && error.stack });
        }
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

    // An unreadable user file is kept for the user to look at; the next save
    // writes a good one in its place.
    keepAside: function (fileName) {
        var aside = fileName + '.invalid';
        if (File.rename(fileName, aside)) {
            this.invalidFile = aside;
            this.reportInvalidFile();
        }
        this.change = true;
    },

    // Also called once the log file is open, which is after the first load.
    reportInvalidFile: function () {
        if (!this.invalidFile) return;
        $log('Settings', "Error: '{fileName}' cannot be read; kept as '{aside}'",
            { fileName: this.options.fileName, aside: this.invalidFile });
    },

    save: function () {
        var fileName = this.options.fileName;
        if (!this.change || !fileName) return;
        Store.save(fileName, this.CONFIG);
        this.change = false;
        var status = File.status(fileName);
        this.lastConfigUpdateTime = status ? status.time : new Date().getTime();
        this.sha256 = this.fileDigest(File.get(fileName));
        $log('Settings', "Save user settings to '{fileName}'", { fileName: fileName });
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
