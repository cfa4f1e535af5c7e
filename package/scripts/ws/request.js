// The request API: one JSON command per POST to /api/request, answered with
// text. It reads the store, writes settings and device settings, runs
// actions and long-polls events for the local web UI and local clients.
HttpServer.loadModule((function () {
    // The web UI's development server, which calls the agent from its own origin.
    var DEV_ORIGIN = 'http://localhost:5173';
    var LOOPBACK_HOST = /^(127\.0\.0\.1|localhost|\[::1\])(:\d+)?$/i;
    var MASK = '********';
    var REFUSED = {};
    // Deeper than any value the store holds.
    var DATA_DEPTH = 10;
    var EVENTS_DEPTH = 4;
    var POLL_DEFAULT = 500;
    var POLL_MAX = 60000;
    // A settings file stays small enough to load and save at once.
    var VALUE_CAP = 65536;
    var FILE_CAP = 1048576;
    // Settings that make the agent run a program, write files elsewhere,
    // listen elsewhere or show other texts as its own: data/config.json only.
    var PROTECTED_SETTINGS = [['protection', 'actionScript'], ['logs', 'path'], ['acquisition', 'dump', 'path'],
        ['httpServers'], ['product'], ['i18n', 'languageList']];

    function isPlainData(value) {
        if (value === null || typeof value != 'object') return false;
        var proto = Object.getPrototypeOf(value);
        return proto === Object.prototype || proto === Array.prototype || proto === null;
    }

    // Errors, and the plain texts the HID layer throws.
    function errorFields(error) {
        var isObject = error !== null && typeof error == 'object';
        return {
            message: errorText(error),
            fileName: isObject ? error.fileName : undefined,
            lineNumber: isObject ? error.lineNumber : undefined,
            stack: isObject && error.stack !== undefined ? error.stack : ''
        };
    }

    // --- Who may ask ------------------------------------------------------------

    // Header names are matched in any letter case, so no spelling slips by.
    function headerValues(request, name) {
        var values = [];
        for (var key in request)
            if (hasOwn(request, key) && key.toLowerCase() == name) values.push(String(request[key]));
        return values;
    }

    function isOwnOrigin(origin) {
        var known = typeof Settings != 'undefined';
        var port = known ? Settings.get('httpServers/http/port', 4679) : 4679;
        // The page's own scheme: https when the agent serves TLS.
        var scheme = known && Settings.get('httpServers/http/mode', 'tcp') == 'ssl' ? 'https://' : 'http://';
        return origin === scheme + '127.0.0.1:' + port || origin === scheme + 'localhost:' + port || origin === DEV_ORIGIN;
    }

    // A loopback bind is no access check: a web page may post here, and a
    // rebound name reaches us with its own Host.
    function isLocalClient(request) {
        var origins = headerValues(request, 'origin'), hosts = headerValues(request, 'host');
        for (var i = 0; i < origins.length; i++) if (!isOwnOrigin(origins[i])) return false;
        for (var k = 0; k < hosts.length; k++) if (!LOOPBACK_HOST.test(String.trim(hosts[k]))) return false;
        return true;
    }

    // --- Who may change things -------------------------------------------------

    // Root, or a member of the group the udev rule opens the UPS to: the
    // same users who could reach the device themselves.
    function writersGroup() {
        return typeof USB != 'undefined' && USB.group ? USB.group : 'tarvo';
    }

    // The uid behind the connection, read from the kernel; -1 when unknown.
    function peerUid(request) {
        var socket = request.socket;
        return socket && typeof socket.getPeerUid == 'function' ? socket.getPeerUid() : -1;
    }

    function mayWrite(uid) {
        return uid === 0 || (uid > 0 && System.isUserInGroup(uid, writersGroup()));
    }

    // Logged values from a request stay on their own line.
    function printable(value) {
        return String(value).replace(/[\x00-\x1f\x7f]/g, function (c) {
            return '\\x' + ('0' + c.charCodeAt(0).toString(16)).slice(-2);
        });
    }

    // --- Passwords ----------------------------------------------------------------

    // A copy, depth levels deep, in which every password reads as asterisks.
    function masked(value, depth) {
        if (!isPlainData(value) || depth <= 0) return value;
        var copy = isArray(value) ? [] : {};
        for (var key in value) {
            if (!hasOwn(value, key)) continue;
            var item = value[key];
            copy[key] = key == 'password' && item !== undefined && item !== null ? MASK : masked(item, depth - 1);
        }
        return copy;
    }

    function jsonText(value) {
        var text = JSON.stringify(masked(value, DATA_DEPTH));
        return text === undefined ? 'undefined' : text;
    }

    // --- get ----------------------------------------------------------------------

    // The store's value at path through own keys only: "constructor" names nothing.
    function stored(path) {
        var keys = Store.keysOf(path), node = Store.get([]);
        for (var i = 0; i < keys.length; i++) {
            if (node === null || typeof node != 'object' || !hasOwn(node, keys[i])) return null;
            node = node[keys[i]];
        }
        return node === undefined ? null : node;
    }

    function get(command) {
        var level = getParam(command.level, 1);
        var paths = isArray(command.dataSet) ? command.dataSet : [command.dataSet];
        try {
            var result = {};
            for (var i = 0; i < paths.length; i++) result[paths[i]] = stored(paths[i]);
            return dump(masked(result, level), level);
        } catch (error) {
            $log('ReqAPI', 'Error when get: {request.dataSet} -> {error:2}',
                { 'request.dataSet': command.dataSet, error: error });
            return S("Error: '{message}' at line: {lineNumber}", errorFields(error));
        }
    }

    // get answers by data set and level, kept while the store stays as it
    // was: clients that poll the same status get the same text.
    var CACHED_ANSWERS = 64;
    var answers = { generation: -1, byKey: {}, count: 0 };

    function cachedGet(command, generation) {
        var key = JSON.stringify([command.dataSet, command.level]);
        if (answers.generation !== generation || answers.count >= CACHED_ANSWERS)
            answers = { generation: generation, byKey: {}, count: 0 };
        if (hasOwn(answers.byKey, key)) return answers.byKey[key];
        var text = get(command);
        answers.byKey[key] = text;
        answers.count++;
        return text;
    }

    // --- set ----------------------------------------------------------------------

    function isProtectedSetting(keys) {
        for (var i = 0; i < PROTECTED_SETTINGS.length; i++) {
            var guarded = PROTECTED_SETTINGS[i], shared = Math.min(keys.length, guarded.length), same = true;
            for (var k = 0; k < shared && same; k++) same = keys[k] === guarded[k];
            // Below a protected setting, or an object that holds one.
            if (same) return true;
        }
        return false;
    }

    // Own keys only: "constructor" or "__proto__" name no setting.
    function holds(tree, keys) {
        var node = tree;
        for (var i = 0; i < keys.length; i++) {
            if (node === null || typeof node != 'object' || !hasOwn(node, keys[i])) return false;
            node = node[keys[i]];
        }
        return node !== undefined && node !== null;
    }

    function isSetting(keys) {
        return holds(Store.get(['settings', 'defaults']), keys) || holds(Store.get(['settings', 'config']), keys);
    }

    // The store would take a "__proto__" key for the object's prototype.
    function holdsProtoKey(value, depth) {
        if (value === null || typeof value != 'object' || depth <= 0) return false;
        for (var key in value) {
            if (!hasOwn(value, key)) continue;
            if (key == '__proto__' || holdsProtoKey(value[key], depth - 1)) return true;
        }
        return false;
    }

    function toNumber(value) {
        if (value === undefined || value === null || typeof value == 'object') return REFUSED;
        if (typeof value == 'string' && String.trim(value) === '') return REFUSED;
        var number = Number(value);
        return isFinite(number) ? number : REFUSED;
    }

    // "false" and "0" are the texts a form sends for an unchecked box.
    function toBoolean(value) {
        if (typeof value == 'string' && /^\s*(false|0)\s*$/i.test(value)) return false;
        return !!value;
    }

    // To the type of the setting's current value.
    function converted(current, value) {
        switch (typeof current) {
        case 'number': return toNumber(value);
        case 'string': return String(value);
        case 'boolean': return toBoolean(value);
        }
        return holdsProtoKey(value, DATA_DEPTH) ? REFUSED : value;
    }

    // The language is one of the list's codes, never a path of its own.
    function isLanguageCode(keys, value) {
        if (keys.join('/') != 'i18n/localization') return true;
        var codes = String(Settings.get('i18n/languageList', '')).split(',');
        return typeof value == 'string' && search(codes, value) !== undefined;
    }

    function fitsCaps(value) {
        var text = JSON.stringify(value), file = JSON.stringify(Store.get(['settings', 'config'], {}));
        var size = text === undefined ? 0 : text.length;
        return size <= VALUE_CAP && file.length + size <= FILE_CAP;
    }

    function setSetting(path, value) {
        if (typeof path != 'string') return false;
        var keys = path === '' ? [] : path.split('/');
        if (isProtectedSetting(keys)) {
            $log('ReqAPI', "Setting '{path}' can only be changed in the settings file", { path: printable(path) });
            return false;
        }
        if (!isSetting(keys)) return false;
        var newValue = converted(Settings.get(keys), value);
        if (newValue === REFUSED || !isLanguageCode(keys, newValue)) return false;
        if (!fitsCaps(newValue)) {
            $log('ReqAPI', "Setting '{path}' refused: its value or the settings file would be too large", { path: printable(path) });
            return false;
        }
        // Answered once the change is on disk: an acknowledged set survives a crash.
        return Settings.setAndSave(keys, newValue);
    }

    // The command as logs show it: a password written to a path is no more
    // logged than one in a field.
    function loggedCommand(command) {
        var shown = masked(command, DATA_DEPTH);
        if (isPlainData(shown) && /password/i.test(String(command.path))) shown.value = MASK;
        return shown;
    }

    // An unknown device, like any write the device refuses, answers false.
    function setDevice(command) {
        $log('ReqAPI', 'Receive Device setting command: {request:2}', { request: loggedCommand(command) });
        if (typeof Device == 'undefined' || !Device || typeof Device.set != 'function') return false;
        try {
            return !!Device.set({ uid: command.uid, path: command.path, value: command.value });
        } catch (error) {
            $log('ReqAPI', 'Device setting refused: {error}', { error: printable(errorFields(error).message) });
            return false;
        }
    }

    function set(command) {
        if (command.module == 'Settings') return String(setSetting(command.path, command.value));
        if (command.module == 'Device') return String(setDevice(command));
        return 'false';
    }

    // --- events (the long poll) -----------------------------------------------------

    function eventsAfter(lastDate) {
        var events = Store.get('events'), found = null;
        for (var id in events) {
            if (!hasOwn(events, id) || !events[id] || !(events[id].date > lastDate)) continue;
            if (!found) found = {};
            found[id] = events[id];
        }
        return found;
    }

    // Pending events are answered at once; otherwise the answer waits,
    // holding no thread, for new events or the time limit.
    function events(command) {
        var lastDate = Number(getParam(command.lastDate, 0)) || 0;
        var limit = Number(command.timeout) * 1000;
        limit = Math.min(limit || POLL_DEFAULT, POLL_MAX);
        function check(final) {
            var found = eventsAfter(lastDate);
            if (found) return dump(masked(found, EVENTS_DEPTH), EVENTS_DEPTH);
            return final ? 'null' : undefined;
        }
        var answer = check(false);
        return answer !== undefined ? answer : HttpServer.whenReady(check, limit, 'events');
    }

    // --- action ---------------------------------------------------------------------

    var actions = {
        clearAlarms: function () { return Acquisition.clearAlarms(); },
        scanDevices: function (params) { return Acquisition.scan(params); },
        setPowerSource: function (params) { Protection.setPowerSource(params); }
    };

    function action(command) {
        var name = command.action, params = getParam(command.params, {});
        try {
            return jsonText(hasOwn(actions, name) ? actions[name](params) : undefined);
        } catch (error) {
            $log('ReqAPI', 'Error when running action: {action} -> {error:2}', { action: name, error: error });
            return jsonText({ action: name, params: params, error: S("Error: '{message}' at:\n{stack}", errorFields(error)) });
        }
    }

    // --- evaluate (developer mode only) -------------------------------------------------

    function isDevMode() {
        return typeof startup != 'undefined' && !!startup && startup.devMode === true;
    }

    function evaluate(command) {
        var level = getParam(command.level, 1);
        try {
            var source = String(command.code);
            var result = System.evaluate('ReqAPI', typeof Logger != 'undefined' ? Logger.parseFile(source) : source);
            return result !== null && typeof result == 'object' ? dump(masked(result, level), level) : String(result);
        } catch (error) {
            $log('ReqAPI', 'Error when evaluate: {request.code} -> {error:2}', { 'request.code': command.code, error: error });
            return S("Error: '{message}' at '{fileName}:{lineNumber}'\n{stack}", errorFields(error));
        }
    }

    // --- The handler ------------------------------------------------------------------

    function answer(command) {
        switch (command.cmd) {
        case 'set': return set(command);
        case 'events': return events(command);
        case 'action': return action(command);
        // Outside developer mode the command is unknown.
        case 'evaluate': return isDevMode() ? evaluate(command) : 'undefined';
        }
        return 'undefined';
    }

    function logged(jsonRes) {
        if (Logger.check('+ReqAPI')) $log('+ReqAPI', 'HTTP Response: {jsonRes}', { jsonRes: jsonRes });
        return jsonRes;
    }

    // The same request gets the same text while the store stays as it was:
    // the server may answer it again on its own unless these log lines are on.
    function getAnswer(command) {
        var generation = Store.generation, result = { type: 'json', content: logged(cachedGet(command, generation)) };
        if (!Logger.check('+ReqAPI')) result.generation = generation;
        return result;
    }

    function isWrite(command) {
        return command.cmd == 'set' || command.cmd == 'action' || command.cmd == 'evaluate';
    }

    function refused(request) {
        $log('ReqAPI', "Refused a request that is not local: Origin '{origin}', Host '{host}'",
            { origin: printable(headerValues(request, 'origin').join(', ')), host: printable(headerValues(request, 'host').join(', ')) });
        return { status: 403, type: 'txt', content: ' ' };
    }

    // A body that is not JSON throws, which the server answers with 403.
    // Reads are answered at once; writes, which may wait for a device or a
    // disk, run on a pool thread.
    return function (request, response) {
        if (!isLocalClient(request)) return refused(request);
        response.header['Access-Control-Allow-Origin'] = DEV_ORIGIN;
        var command = JSON.parse(request.content);
        // The masked copy is made only for a log line that is on.
        if (Logger.check('+ReqAPI')) $log('+ReqAPI', 'HTTP Request: {request:2}', { request: loggedCommand(command) });
        if (command.cmd == 'get') return getAnswer(command);
        if (!isWrite(command)) {
            var result = answer(command);
            return typeof result == 'string' ? { type: 'json', content: logged(result) } : result;
        }
        var uid = peerUid(request);
        if (!mayWrite(uid)) {
            $log('ReqAPI', "Refused '{cmd}' from uid {uid}: only root and the '{group}' group may change the agent",
                { cmd: printable(command.cmd), uid: uid, group: writersGroup() });
            return { status: 403, type: 'txt', content: S("Forbidden: only root and members of the group '{0}' may change the agent", writersGroup()) };
        }
        return HttpServer.later(function () { return { type: 'json', content: logged(answer(command)) }; });
    };
})());
