// Device: turns a UPS's status into its descriptor (display name, family,
// picture, and the settings the web UI may show and change, with their
// limits) from the descriptor files, and carries out device settings writes.
(function () {
    var COUNTRIES = ['EU', 'US', 'E2', 'WW', 'AU', 'BH', 'BL', 'JP', 'AP'];
    var SUMMARY = 'UPS.PowerSummary.';
    // Identification keys of the config, and what an empty status value becomes.
    var IDENTIFICATION = [
        ['iProduct', '???'], ['iModel', '???'], ['iPartNumber', ''], ['iReferenceNumber', ''],
        ['iManufacturer', ''], ['iSerialNumber', '']
    ];
    var FILE_BASE = '{iReferenceNumber}-{family}_{iPartNumber}-{country}';
    var FILE_BASE_UNSAFE = /[ :\\\/()\[\]{};.,*+]+/g;

    function isEmpty(value) {
        return value === undefined || value === null || value === '';
    }

    function statusPath(uid, path) {
        return ['devices', uid, 'status', path];
    }

    // A status object of one path, as the data handler takes values.
    function oneValue(path, value) {
        var values = {};
        values[path] = value;
        return values;
    }

    // Texts from the settings file or the request API become numbers; a blank
    // text stays a text, so that it never passes for 0.
    function numberOf(value) {
        if (typeof value != 'string' || !/\S/.test(value)) return value;
        var number = Number(value);
        return isFinite(number) ? number : value;
    }

    // A descriptor under construction. Its helpers live on the prototype and
    // its uid is not enumerable, so the store's copy holds config and
    // objectList only.
    function Descriptor(uid, config) {
        Object.defineProperty(this, 'uid', { value: uid, enumerable: false });
        this.config = config;
        this.objectList = {};
    }

    // The config value of that key when defined, else the status value at
    // that path, else the default.
    Descriptor.prototype.get = function (path, defaultValue) {
        if (hasOwn(this.config, path) && this.config[path] !== undefined) return this.config[path];
        var value = Store.get(statusPath(this.uid, path));
        return value === undefined ? defaultValue : value;
    };

    // The entry of table whose key, split at ",", names the selector's value
    // (a function's result or the value at a path), compared as upper-case text.
    Descriptor.prototype.choice = function (selector, table) {
        var value = typeof selector == 'function' ? selector(this) : this.get(selector);
        if (isEmpty(value)) return undefined;
        var text = String(value).toUpperCase();
        for (var key in table) {
            if (!hasOwn(table, key)) continue;
            var names = key.split(',');
            for (var i = 0; i < names.length; i++) if (String.trim(names[i]).toUpperCase() === text) return table[key];
        }
        return undefined;
    };

    // A format string filled from the config ("2L {iModel}").
    Descriptor.prototype.format = function (text) {
        return S(text, this.config);
    };

    var Device = {
        descriptorPath: 'scripts/modules/descriptors/',
        BASE_DESCRIPTOR: 'base_ups',

        init: function () {
            global.Device = this;
        },

        // --- Descriptors -------------------------------------------------------------

        // Builds and stores the descriptor of a listed device; nothing for a
        // device that is not listed. A unit without a product string, or one
        // no model file matches, gets the base descriptor: it is protected
        // like any other.
        getDevice: function (which) {
            var device = Acquisition.getDevice(which);
            if (!device) return undefined;
            // Builds share Device.device; the store lock serialises them in the
            // order every store watcher already takes it.
            Store.mutex.lock();
            try {
                return this.build(device);
            } finally {
                Store.mutex.unlock();
            }
        },

        build: function (device) {
            var uid = device.uid, config = this.identification(Store.get(['devices', uid, 'status'], {}));
            if (config.type == '???') $log('Device', "Device '{0}' has no product string; using the base descriptor", uid);
            var descriptor = new Descriptor(uid, config);
            this.device = device;
            this.descriptor = descriptor;
            try {
                this.evaluate(this.BASE_DESCRIPTOR);
            } finally {
                delete this.device;
                delete this.descriptor;
            }
            // Only a complete build replaces the previous descriptor.
            device.descriptor = descriptor;
            Store.set(['devices', uid, 'descriptor'], null);
            Store.set(['devices', uid, 'descriptor'], descriptor);
            var derived = {};
            for (var path in descriptor.objectList) {
                var object = descriptor.objectList[path];
                if (typeof object.get == 'function') derived[path] = object.get(descriptor);
            }
            // No event of their own: the reload brings them to the pages.
            Acquisition.setData(device, derived, Acquisition.QUIET);
            Acquisition.setEvent('system', { cmd: 'reload', delay: 1000 });
            this.dumpOf(device);
            return device;
        },

        identification: function (status) {
            var config = {};
            if (status[SUMMARY + 'iProduct'] !== undefined) config.type = 'UPS';
            else if (status['ATS.PowerSummary.iProduct'] !== undefined) config.type = 'ATS';
            else config.type = '???';
            var code = status[SUMMARY + 'Country'];
            if (typeof code == 'number' && COUNTRIES[code]) config.country = COUNTRIES[code];
            for (var i = 0; i < IDENTIFICATION.length; i++) {
                var key = IDENTIFICATION[i][0], value = status[SUMMARY + key];
                config[key] = isEmpty(value) ? IDENTIFICATION[i][1] : value;
            }
            return config;
        },

        evaluate: function (name) {
            File.eval(this.descriptorPath + name + '.js');
        },

        // Called by each descriptor file with its definition: name, optional
        // init, config and objectList. An init or config that sets
        // config.extend names the next file, which refines this one.
        loadDescriptor: function (definition) {
            var descriptor = this.descriptor;
            $log('Device', "Load descriptor: '{cfg.name}'", { 'cfg.name': definition.name });
            if (typeof definition.init == 'function') definition.init(descriptor);
            this.mergeConfig(descriptor, definition.config);
            this.mergeObjects(descriptor, definition.objectList || {});
            var extend = descriptor.config.extend;
            delete descriptor.config.extend;
            if (extend) this.evaluate(extend);
        },

        mergeConfig: function (descriptor, config) {
            if (typeof config == 'function') config = config(descriptor);
            for (var key in config) {
                if (!hasOwn(config, key)) continue;
                var value = config[key];
                descriptor.config[key] = typeof value == 'function' ? value(descriptor) : value;
            }
        },

        // An object is kept when the device has it, or every path it links,
        // or when an earlier file kept it.
        mergeObjects: function (descriptor, objects) {
            for (var path in objects) {
                if (!hasOwn(objects, path)) continue;
                var definition = objects[path], kept = descriptor.objectList[path];
                if (!kept && !this.present(descriptor, path, definition)) continue;
                if (!kept) kept = descriptor.objectList[path] = {};
                for (var key in definition) {
                    if (!hasOwn(definition, key)) continue;
                    if (key == 'cfg') this.takeOver(kept, definition.cfg.call(kept, descriptor));
                    else kept[key] = definition[key];
                }
            }
        },

        present: function (descriptor, path, definition) {
            if (descriptor.get(path) !== undefined) return true;
            if (!definition.links) return false;
            var links = String(definition.links).split(',');
            for (var i = 0; i < links.length; i++) if (descriptor.get(links[i]) === undefined) return false;
            return true;
        },

        takeOver: function (object, keys) {
            for (var key in keys) if (hasOwn(keys, key)) object[key] = keys[key];
        },

        // --- Settings writes ---------------------------------------------------------

        // request: uid, path, value. Only shown, writable objects take values
        // within their limits; true when every write read back as written.
        set: function (request) {
            request = request || {};
            var device = Acquisition.getDevice(request.uid);
            if (!device) throw new Error(S("Device.set: device '{0}' is not listed", request.uid));
            var descriptor = device.descriptor;
            if (!descriptor) throw new Error(S("Device.set: device '{0}' has no descriptor yet", request.uid));
            var path = request.path, object = hasOwn(descriptor.objectList, path) ? descriptor.objectList[path] : undefined;
            if (!object) {
                $log('Device', "Object '{objPath}' not found in device descriptor.", { objPath: oneLine(path) });
                return false;
            }
            var value = numberOf(request.value);
            if (!this.accepts(device, path, object, value)) {
                $log('Device', "Error: Setting object '{path}' refused: {value:1} is not an allowed value", { path: path, value: loggedValue(path, request.value) });
                return false;
            }
            var writes = typeof object.set == 'function' ? object.set(value, descriptor) || [] : [{ path: path, value: value }];
            var result = true;
            for (var k = 0; k < writes.length; k++) result = this.write(device, writes[k].path, writes[k].value) && result;
            // A derived object shows what its device objects now hold.
            if (typeof object.set == 'function' && typeof object.get == 'function')
                Acquisition.setData(device, oneValue(path, object.get(descriptor)), false);
            return result;
        },

        // Access 1 only; Control delays are whole seconds from -1 (no
        // countdown) to the device element's maximum; other objects need a
        // list, switch or range that holds the value.
        accepts: function (device, path, object, value) {
            if (object.access !== 1) return false;
            if (object.group == 'Control') {
                var element = hasOwn(device.objectList, path) ? device.objectList[path] : undefined;
                return !!element && typeof value == 'number' && value % 1 === 0 && value >= -1 && value <= element.max;
            }
            var limited = false, toggle = object['switch'];
            if (object.list !== undefined && object.list !== null) {
                limited = true;
                if (!this.listHolds(object.list, value)) return false;
            }
            if (toggle) {
                limited = true;
                if (value !== toggle['true'] && value !== toggle['false']) return false;
            }
            if (object.min !== undefined || object.max !== undefined) {
                limited = true;
                if (typeof value != 'number' || !isFinite(value)) return false;
                if ((object.min !== undefined && value < object.min) || (object.max !== undefined && value > object.max)) return false;
            }
            return limited;
        },

        // A list is an array of values or an object from text keys to values.
        listHolds: function (list, value) {
            if (isArray(list)) return list.indexOf(value) >= 0;
            for (var key in list) if (hasOwn(list, key) && list[key] === value) return true;
            return false;
        },

        // One write through acquisition, which stores what the UPS read back.
        write: function (device, path, value) {
            var ret = Acquisition.set(device, path, value);
            var params = { path: path, 'objList[path]': loggedValue(path, value), ret: loggedValue(path, ret) };
            $log('Device', "Set object '{path}' =  {objList[path]:1} returned: {ret:1}", params);
            var known = typeof ret == 'number' || typeof ret == 'string';
            if (known && ret == value) return true;
            $log('Device', "Error: Setting object '{path}' failed. Expected {objList[path]:1}, got {ret:1}", params);
            return false;
        },

        // --- Developer dump ------------------------------------------------------------

        getDump: function (which) {
            var device = Acquisition.getDevice(which);
            return device ? this.dumpOf(device) : undefined;
        },

        dumpOf: function (device) {
            var list = device.objectList || {}, paths = [], objects = {};
            for (var path in list) if (hasOwn(list, path)) paths.push(path);
            paths.sort();
            for (var i = 0; i < paths.length; i++) {
                var e = list[paths[i]];
                objects[paths[i]] = {
                    report: [e.reportID, e.offset, e.size, e.min, e.max, e.exponent, e.unit, e.constant ? 'CST' : 'VAR',
                        e.notifiable ? 'NTF' : 'POL', e.writable ? 'RW' : 'RO'].join('|'),
                    value: e.value && e.value[0] !== undefined ? e.value[0] : null
                };
            }
            var config = device.descriptor ? device.descriptor.config : {};
            var result = { objectList: objects, fileBase: S(FILE_BASE, config).replace(FILE_BASE_UNSAFE, '_') };
            $log('Device', "Device dump for '{device.uid}': {dump:3}", { 'device.uid': device.uid, dump: result });
            return result;
        }
    };

    return Device;
})()
