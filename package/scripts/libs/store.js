// The in-memory data tree shared by the modules of a process: values at
// slash paths, written leaf by leaf, with watchers on paths and prefixes.
//
// The agent's tree, the contract between its modules and the web UI. The
// request API's "get" reads any key (the page loads i18n, devices, alarms,
// settings and protection, the info page about); an event (events/<id>,
// below) carries a change to the pages, which merge its data at its src.
//
// devices/<uid>/  one entry per listed device; made by acquisition/devices.js
//                 (setDevice) and removed whole by removeDevice, both
//                 announced by the event src "system" {cmd: "reset"}
//   uid           acquisition/devices.js
//   state         acquisition/devices.js (updated, initialized false at
//                 setDevice), data_handler.js setData (updated), the HID
//                 driver hid_pdc.js (init, full, base, initialized),
//                 protection/battery.js (onBattery: since when, kept in
//                 the dump); read by the driver, acquisition/devices.js
//                 (initialized: load the descriptor) and protection.js (is
//                 the power source updated); no event
//   status        one value per device object path, written by
//                 data_handler.js setData only, from: the drivers (what
//                 changed since they last read it, vendor objects),
//                 acquisition/devices.js set (a write's read-back), device.js
//                 (descriptor values) and acquisition.js (the status dump at
//                 start, which raises nothing); read by protection.js,
//                 device.js, the alarms and the dump (data_handler.js) and
//                 the pages; event on each change (src devices/<uid>/status)
//                 and the dump after it
//   capabilities  acquisition/devices.js watchDevice; read by the pages; event
//                 on a change
//   descriptor    device.js, when the device's descriptor is loaded (then
//                 the event src "system" {cmd: "reload"}); read by the pages
// alarms          data_handler.js (getAlarms at a status change, storeAlarms
//                 for protection.js, clearAlarms, the dump at start); read by
//                 the dump and the pages; event src "alarms" with the new
//                 alarms (a clear raises none)
// events/<id>     {date, src, data}: Acquisition.setEvent only, purged after
//                 their lifetime by purgeEvents; read by the request API's
//                 events long poll, whose waiting answers watch the key; src
//                 is the store path of the change, or "alarms", "labels" (the
//                 page's own key for i18n) or "system" (a page command)
// protection/state  protection.js; read by protection/action.js and, through
//                 "get", the pages and the systray process; event for
//                 shutdownDate and shutdownLaunched while a countdown shows
// settings/defaults  settings.js, from scripts/config/defaults.json
// settings/config    settings.js: the user file data/config.json and
//                 Settings.set (acquisition/devices by acquisition/devices.js,
//                 the request API's "set"); read through Settings.get by every
//                 module; event per changed leaf (settings_events.js), and
//                 protection.js announces settings/config/protection and
//                 settings/config/acquisition/devices at each change
// i18n            run.js: the labels of the chosen language; read by
//                 protection/action.js and the pages; event src "labels"
//                 when the language changes
// about/license   run.js; read by the info page; no event
//
// The UI window process keeps its window state under config (display.js).
var Store = {
    data: {},
    watchers: { ids: {}, pathes: {} },
    filePath: undefined,
    mutex: new Mutex(),
    // Counts the sets that changed something: readers keep what they
    // derived from the tree until it moves on.
    generation: 0,
    // Told each new generation before its values are written, under the
    // store's lock: they must not block.
    generationWatchers: {},
    // generationWatchers as a list, or null until it is made again.
    generationList: null,
    MAX_DEPTH: 9,

    keysOf: function (path) {
        if (isArray(path)) return path;
        return String(path).split('/');
    },

    // The parent node of keys and the last key, or null when a node on the way is missing.
    parentOf: function (keys) {
        var node = this.data;
        for (var i = 0; i < keys.length - 1; i++) {
            node = node[keys[i]];
            if (node === undefined || node === null || typeof node != 'object') return null;
        }
        return node;
    },

    get: function (path, defaultValue) {
        var keys = this.keysOf(path);
        this.mutex.lock();
        try {
            var node = this.valueAt(keys);
            return node === undefined || node === null ? defaultValue : node;
        } finally {
            this.mutex.unlock();
        }
    },

    // The node at keys, or undefined; the caller holds the lock.
    valueAt: function (keys) {
        var node = this.data;
        for (var i = 0; i < keys.length; i++) {
            if (node === undefined || node === null || typeof node != 'object') return undefined;
            node = node[keys[i]];
        }
        return node;
    },

    set: function (path, newValue) {
        var keys = this.keysOf(path);
        // A "__proto__" key would write into the prototype of every object.
        for (var k = 0; k < keys.length; k++) if (keys[k] == '__proto__') return false;
        this.mutex.lock();
        try {
            var leafParent = this.leafParentOf(keys, newValue);
            if (leafParent) return this.setLeaf(leafParent, keys, newValue);
            var changes = [];
            this.collectChanges(keys, newValue, this.MAX_DEPTH, changes);
            if (!changes.length) return false;
            this.advanceGeneration();
            for (var i = 0; i < changes.length; i++) {
                if (changes[i].value !== undefined) this.write(changes[i].keys, changes[i].value);
                this.notify(changes[i].keys);
            }
            return true;
        } catch (e) {
            $log('Store', "Error: '{message}'\nFile: {fileName}:{lineNumber}\nCall Stack:\n{stack}", e);
            return false;
        } finally {
            this.mutex.unlock();
        }
    },

    advanceGeneration: function () {
        this.generation++;
        var callbacks = this.generationCallbacks();
        for (var i = 0; i < callbacks.length; i++) callbacks[i](this.generation);
    },

    // The generation watchers as a list, made again after each change of
    // them: every step's write tells them, and a list costs no key walk.
    generationCallbacks: function () {
        if (this.generationList) return this.generationList;
        var list = [];
        for (var id in this.generationWatchers) list.push(this.generationWatchers[id]);
        return (this.generationList = list);
    },

    // The plain object that a scalar value at keys goes into as it stands,
    // or null when the write must make or reshape nodes on the way (the
    // general path): most sets are one leaf of an existing node, such as a
    // device's update time at every step.
    leafParentOf: function (keys, value) {
        if (!keys.length || value === undefined || value === null || typeof value == 'object' || typeof value == 'function')
            return null;
        var parent = this.parentOf(keys);
        return parent && !isArray(parent) ? parent : null;
    },

    setLeaf: function (parent, keys, value) {
        var key = keys[keys.length - 1];
        if (parent[key] === value) return false;
        if (Logger.check('+Store')) $log('+Store', "Set '{path}' = {value:1}", { path: keys.join('/'), value: value });
        this.advanceGeneration();
        parent[key] = value;
        this.notify(keys);
        return true;
    },

    // Removals are applied during the visit; other changes are collected.
    collectChanges: function (keys, value, budget, changes) {
        if (value === undefined || value === null || typeof value == 'function') {
            var old = this.valueAt(keys);
            if (old === undefined || old === null) return;
            this.remove(keys);
            changes.push({ keys: keys, value: undefined });
            if (Logger.check('+Store')) $log('+Store', "Remove '{path}'", { path: keys.join('/') });
            return;
        }
        if (typeof value != 'object') {
            if (this.valueAt(keys) === value) return;
            changes.push({ keys: keys, value: value });
            if (Logger.check('+Store')) $log('+Store', "Set '{path}' = {value:1}", { path: keys.join('/'), value: value });
            return;
        }
        for (var key in value) {
            if (!value.hasOwnProperty(key) || key == '__proto__') continue;
            if (budget <= 0) throw new Error('Too deep object');
            this.collectChanges(keys.concat([key]), value[key], budget - 1, changes);
        }
    },

    // A missing node, or a scalar standing in the way, becomes an array when
    // the next key is "0", else an object. A key that is not an array's next
    // index turns the array into an object: no array is ever sparse, and a
    // key such as a uid of digits never makes one billions long.
    write: function (keys, value) {
        if (!keys.length) return;
        var node = this.data;
        for (var i = 0; i < keys.length - 1; i++) {
            var next = node[keys[i]];
            if (next === undefined || next === null || typeof next != 'object')
                next = String(keys[i + 1]) === '0' ? [] : {};
            else if (isArray(next) && !this.extendsArray(next, keys[i + 1]))
                next = this.objectOf(next);
            node[keys[i]] = next;
            node = next;
        }
        node[keys[keys.length - 1]] = value;
    },

    // Removing an array's last entry shortens it; removing another one
    // would leave a hole, so the array becomes an object.
    remove: function (keys) {
        var container = this.parentOf(keys), last = keys[keys.length - 1];
        if (!container || !keys.length) return;
        if (!isArray(container)) {
            delete container[last];
        } else if (Number(last) == container.length - 1) {
            container.length--;
        } else {
            var object = this.objectOf(container);
            delete object[last];
            this.parentOf(keys.slice(0, -1))[keys[keys.length - 2]] = object;
        }
    },

    // An index the array holds, or its next one.
    extendsArray: function (array, key) {
        return /^(0|[1-9]\d*)$/.test(String(key)) && Number(key) <= array.length;
    },

    objectOf: function (array) {
        var object = {};
        for (var k = 0; k < array.length; k++) if (k in array) object[k] = array[k];
        return object;
    },

    // A watcher that throws is logged; the others still run. The watched
    // paths are walked key by key: a write under no watched path stops at
    // its first unwatched key, without making the text of each prefix.
    notify: function (keys) {
        var node = this.watchers.tree;
        for (var i = 1; node && i <= keys.length; i++) {
            node = node.next[keys[i - 1]] || this.slashedChild(node, keys[i - 1]);
            var pathStr = node && node.path, watchers = pathStr !== undefined && this.watchers.pathes[pathStr];
            if (!watchers) continue;
            for (var id in watchers) {
                if (!watchers.hasOwnProperty(id)) continue;
                var value = this.get(keys.slice(0, i));
                if (Logger.check('+Store'))
                    $log('+Store', "Notify watcher '{id}' for path '{pathStr}' with value: {value:2}",
                        { id: id, pathStr: pathStr, value: value });
                try {
                    watchers[id].callback(pathStr, value, null);
                } catch (e) {
                    $log('Store', "Error in watcher '{id}': '{message}'\nFile: {fileName}:{lineNumber}",
                        { id: id, message: e && e.message, fileName: e && e.fileName, lineNumber: e && e.lineNumber });
                }
            }
        }
    },

    // The node of the watched paths' tree below node for a key holding
    // slashes, or undefined: it goes down one level for each of its parts,
    // as its text makes the same path as those keys.
    slashedChild: function (node, key) {
        if (String(key).indexOf('/') < 0) return undefined;
        var parts = String(key).split('/');
        for (var k = 0; node && k < parts.length; k++) node = node.next[parts[k]];
        return node;
    },

    // The tree of the watched paths, one node per key (maps without a
    // prototype: no key finds an inherited one): path is set on the node of
    // a watched path.
    watchedNode: function (pathStr) {
        var node = this.watchers.tree || (this.watchers.tree = { next: Object.create(null) }), parts = pathStr.split('/');
        for (var k = 0; k < parts.length; k++) {
            if (!node.next[parts[k]]) node.next[parts[k]] = { next: Object.create(null), up: node, key: parts[k] };
            node = node.next[parts[k]];
        }
        node.path = pathStr;
    },

    // A path no longer watched leaves the tree with the nodes it alone needed.
    unwatchedNode: function (pathStr) {
        var node = this.watchers.tree, parts = pathStr.split('/');
        for (var k = 0; node && k < parts.length; k++) node = node.next[parts[k]];
        if (!node) return;
        delete node.path;
        for (; node.up && node.path === undefined && isEmpty(node.next); node = node.up) delete node.up.next[node.key];

        function isEmpty(next) {
            for (var key in next) return false;
            return true;
        }
    },

    watch: function (id, path, callback) {
        var pathStr = isArray(path) ? path.join('/') : String(path);
        var watcher = { id: id, path: pathStr, callback: callback };
        this.watchers.ids[id] = watcher;
        if (!this.watchers.pathes[pathStr]) this.watchers.pathes[pathStr] = {};
        this.watchers.pathes[pathStr][id] = watcher;
        this.watchedNode(pathStr);
        callback(pathStr, this.get(this.keysOf(path)), null);
    },

    // callback(generation) after every change of the tree.
    watchGeneration: function (id, callback) {
        this.generationWatchers[id] = callback;
        this.generationList = null;
    },

    unwatch: function (id) {
        if (hasOwn(this.generationWatchers, id)) this.generationList = null;
        delete this.generationWatchers[id];
        var pathes = this.watchers.pathes;
        for (var pathStr in pathes) {
            if (!pathes.hasOwnProperty(pathStr) || !pathes[pathStr].hasOwnProperty(id)) continue;
            delete pathes[pathStr][id];
            var empty = true;
            for (var other in pathes[pathStr]) if (pathes[pathStr].hasOwnProperty(other)) empty = false;
            if (empty) {
                delete pathes[pathStr];
                this.unwatchedNode(pathStr);
            }
        }
        delete this.watchers.ids[id];
    },

    checkJsonPath: function (filePath, method) {
        var ext = File.pathInfo(filePath).ext;
        if (!/^json$/i.test(ext)) throw new Error('Store.' + method + ': Unsupported file type: ' + ext);
    },

    load: function (filePath, target) {
        this.checkJsonPath(filePath, 'load');
        if (!File.exist(filePath)) {
            $log('Store', "Error: File not found: '{filePath}'", { filePath: filePath });
            return null;
        }
        var value;
        try {
            value = JSON.parseBytes(File.get(filePath));
        } catch (error) {
            $log('Store', "Error: Failed to parse JSON file '{filePath}': '{message}'",
                { filePath: filePath, message: error.message });
            return undefined;
        }
        this.set(target === undefined ? [] : target, value);
        return value;
    },

    save: function (filePath, target) {
        filePath = filePath || this.filePath;
        this.checkJsonPath(filePath, 'save');
        // Nothing stored at target is saved as an empty tree, never as
        // "undefined". True once the file holds it.
        var value = this.get(target === undefined ? [] : target, {});
        return File.put(filePath, JSON.stringify(value, null, 2)) === true;
    }
};
