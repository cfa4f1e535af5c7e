// The registry of application modules: registered by name, initialised once,
// started and stopped by name.
var Modules = {
    modules: {},
    forceReload: false,
    mutex: new Mutex(),

    load: function (name, path, options) {
        this.mutex.lock();
        try {
            if (this.modules[name] && !this.forceReload) return this.modules[name];
            if (!File.exist(path)) return null;
            return this.set(name, File.eval(path), options);
        } catch (e) {
            $log('Modules', "Error loading module '{name}' from '{path}': {message}\n{stack}",
                { name: name, path: path, message: e && e.message, stack: e && e.stack });
            return null;
        } finally {
            this.mutex.unlock();
        }
    },

    // A module whose init throws is not kept: later loads try it afresh.
    set: function (name, module, options) {
        this.mutex.lock();
        try {
            this.stop(name);
            module.name = name;
            delete this.modules[name];
            this.modules[name] = module;
            if (typeof module.init == 'function') {
                try {
                    module.init(options);
                } catch (e) {
                    if (this.modules[name] === module) delete this.modules[name];
                    throw e;
                }
            }
            return module;
        } finally {
            this.mutex.unlock();
        }
    },

    get: function (name) {
        return this.modules[name];
    },

    // The role's settings (data/config.json over the package's defaults) as
    // the global Settings. With a scheduler they follow their file; without
    // one they are read once.
    loadSettings: function (taskScheduler) {
        this.set('Store', Store);
        var options = { fileName: 'data/config.json', defaultsFile: 'scripts/config/defaults.json' };
        if (taskScheduler) options.taskScheduler = taskScheduler;
        this.load('Settings', 'scripts/modules/settings.js', options);
        this.export('Settings');
        return global.Settings;
    },

    export: function (name) {
        if (name === undefined) {
            global[this.name] = this;
            return;
        }
        if (this.modules[name]) global[name] = this.modules[name];
    },

    start: function (name) {
        var module = this.modules[name];
        if (module && typeof module.start == 'function') module.start();
    },

    stop: function (name) {
        var module = this.modules[name];
        if (module && typeof module.stop == 'function') module.stop();
    },

    stopAll: function () {
        for (var name in this.modules) if (this.modules.hasOwnProperty(name)) this.stop(name);
    }
};
