// The request API: one JSON command per POST to /api/request, answered with
// text. It reads the store, writes settings and device settings, runs
// actions and long-polls events for the local web UI and local clients.
HttpServer.loadModule((function () {
    // The web UI's development server, which calls the agent from its own
    // origin: a port any local user may listen on, so trusted in developer
    // mode only.
    var DEV_ORIGIN = 'http://localhost:5173';
    var LOOPBACK_HOST = /^(127\.0\.0\.1|localhost|\[::1\])(:\d+)?$/i;
    // Deeper than any value the store holds.
    var DATA_DEPTH = 10;
    var EVENTS_DEPTH = 4;
    var POLL_DEFAULT = 500;
    var POLL_MAX = 60000;
    // A settings file stays small enough to load and save at once.
    var VALUE_CAP = 65536;
    var FILE_CAP = 1048576;
    // The engine serves one thread at a time: what one get may make it dump
    // stays small, so that no client holds up the others (the server keeps
    // the command's body small).
    var GET_PATHS_CAP = 256;
    var ANSWER_CAP = 1048576;
    // A get of more paths runs on a pool thread and lets others in between them.
    var SMALL_GET_PATHS = 16;
    var MEMBER_INDENT = '\n  ';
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

    function isOwnOrigin(origin, hostName) {
        var known = typeof Settings != 'undefined';
        var port = known ? Settings.get('httpServers/http/port', 4679) : 4679;
        // The page's own scheme: https when the agent serves TLS.
        var scheme = known && Settings.get('httpServers/http/mode', 'tcp') == 'ssl' ? 'https://' : 'http://';
        return origin === scheme + '127.0.0.1:' + port || origin === scheme + 'localhost:' + port ||
            (origin === DEV_ORIGIN && isDevMode()) || (!!hostName && origin.toLowerCase() === scheme + hostName + ':' + port);
    }

    // The computer's own name, which a browser on it may use (the TLS
    // certificate names it), when the peer is on the loopback address.
    function ownHostName(request) {
        var socket = request.socket, name = typeof Socket != 'undefined' ? Socket.hostName : '';
        return socket && /^127\./.test(String(socket.ip)) && name ? String(name).toLowerCase() : '';
    }

    function isLoopbackHost(host, hostName) {
        if (LOOPBACK_HOST.test(host)) return true;
        var name = host.toLowerCase().replace(/:\d+$/, '');
        return !!hostName && name === hostName;
    }

    // A loopback bind is no access check: a web page may post here, and a
    // rebound name reaches us with its own Host.
    function isLocalClient(request) {
        var origins = headerValues(request, 'origin'), hosts = headerValues(request, 'host'), hostName = ownHostName(request);
        for (var i = 0; i < origins.length; i++) if (!isOwnOrigin(origins[i], hostName)) return false;
        for (var k = 0; k < hosts.length; k++) if (!isLoopbackHost(String.trim(hosts[k]), hostName)) return false;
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

    // --- Passwords ----------------------------------------------------------------

    // A copy, depth levels deep, in which every password reads as asterisks.
    function masked(value, depth) {
        if (!isPlainData(value) || depth <= 0) return value;
        var copy = isArray(value) ? [] : {};
        for (var key in value) {
            if (!hasOwn(value, key)) continue;
            var item = value[key];
            copy[key] = key == 'password' && item !== undefined && item !== null ? SECRET_MASK : masked(item, depth - 1);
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

    function pathsOf(command) {
        return isArray(command.dataSet) ? command.dataSet : [command.dataSet];
    }

    // A whole depth within the data's: a negative or fractional one would
    // never reach 0, and neither dump nor masking would stop.
    function levelOf(command) {
        var level = Math.floor(Number(getParam(command.level, 1)));
        return level >= 0 ? Math.min(level, DATA_DEPTH) : 1;
    }

    function tooLarge(reason) {
        $log('ReqAPI', 'Refused a request that is too large: {reason}', { reason: reason });
        return { status: 413, type: 'txt', content: 'Too large: ' + reason };
    }

    // A path to a password is masked like a password field.
    function isPasswordPath(path) {
        var keys = Store.keysOf(path);
        return keys[keys.length - 1] == 'password';
    }

    // The dump of the object of the paths' values, made one member at a time
    // (the text is the whole object's dump): its size is known before it
    // grows past the cap, and pause() lets other threads in between.
    function dumpMembers(result, level, pause) {
        if (level === 0) return dump(result, 0);
        var members = [], size = 0;
        for (var key in result) {
            var value = result[key];
            var shown = isPasswordPath(key) && value !== null ? SECRET_MASK : masked(value, level - 1);
            var member = MEMBER_INDENT + dump(key) + ': ' + dump(shown, level - 1, undefined, MEMBER_INDENT);
            size += member.length + 2;
            if (size > ANSWER_CAP) return tooLarge('a get answers at most ' + ANSWER_CAP + ' bytes');
            members.push(member);
            if (pause) pause();
        }
        return '{' + members.join(', ') + '\n}';
    }

    function get(command, pause) {
        var level = levelOf(command), paths = pathsOf(command);
        if (paths.length > GET_PATHS_CAP) return tooLarge('a get names at most ' + GET_PATHS_CAP + ' paths, this one ' + paths.length);
        try {
            var result = {};
            for (var i = 0; i < paths.length; i++) result[paths[i]] = stored(paths[i]);
            return dumpMembers(result, level, pause);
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

    function cachedGet(command, generation, pause) {
        var key = JSON.stringify([command.dataSet, command.level]);
        if (answers.generation !== generation || answers.count >= CACHED_ANSWERS)
            answers = { generation: generation, byKey: {}, count: 0 };
        if (hasOwn(answers.byKey, key)) return answers.byKey[key];
        var text = get(command, pause);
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

    function fitsCaps(value) {
        var text = JSON.stringify(value), file = JSON.stringify(Store.get(['settings', 'config'], {}));
        var size = text === undefined ? 0 : text.length;
        return size <= VALUE_CAP && file.length + size <= FILE_CAP;
    }

    function setSetting(path, value) {
        if (typeof path != 'string') return false;
        var keys = path === '' ? [] : path.split('/');
        if (isProtectedSetting(keys)) {
            $log('ReqAPI', "Setting '{path}' can only be changed in the settings file", { path: oneLine(path) });
            return false;
        }
        if (!isSetting(keys)) {
            $log('ReqAPI', "Setting '{path}' refused: there is no such setting", { path: oneLine(path) });
            return false;
        }
        var checked = SettingRules.check(keys, Settings.get(keys), value, function (other, def) { return Settings.get(other, def); });
        if (checked.reason !== undefined) {
            $log('ReqAPI', 'Refused a settings write: {reason}', { reason: checked.reason });
            return false;
        }
        for (var i = 0; i < checked.notes.length; i++) $log('ReqAPI', 'Settings write: {note}', { note: checked.notes[i] });
        var newValue = checked.value;
        if (!fitsCaps(newValue)) {
            $log('ReqAPI', "Setting '{path}' refused: its value or the settings file would be too large", { path: oneLine(path) });
            return false;
        }
        // Answered once the change is on disk: an acknowledged set survives a crash.
        return Settings.setAndSave(keys, newValue);
    }

    // The command as logs show it: a password written to a path is no more
    // logged than one in a field.
    function loggedCommand(command) {
        var shown = HttpServer.maskPasswords(command);
        if (isPlainData(shown) && isSecretName(command.path)) shown.value = SECRET_MASK;
        return shown;
    }

    // An unknown device, like any write the device refuses, answers false.
    function setDevice(command) {
        $log('ReqAPI', 'Receive Device setting command: {request:2}', { request: loggedCommand(command) });
        if (typeof Device == 'undefined' || !Device || typeof Device.set != 'function') return false;
        try {
            return !!Device.set({ uid: command.uid, path: command.path, value: command.value });
        } catch (error) {
            $log('ReqAPI', 'Device setting refused: {error}', { error: oneLine(errorFields(error).message) });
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
    // A refusal (too large) is no text and never kept; nor is an answer
    // whose making let the store move on (a large get gives the engine away).
    function getAnswer(command, pause) {
        var generation = Store.generation, text = cachedGet(command, generation, pause);
        if (typeof text != 'string') return text;
        var result = { type: 'json', content: logged(text) };
        if (!Logger.check('+ReqAPI') && Store.generation === generation) result.generation = generation;
        return result;
    }

    function isWrite(command) {
        return command.cmd == 'set' || command.cmd == 'action' || command.cmd == 'evaluate';
    }

    function refused(request) {
        $log('ReqAPI', "Refused a request that is not local: Origin '{origin}', Host '{host}'",
            { origin: oneLine(headerValues(request, 'origin').join(', ')), host: oneLine(headerValues(request, 'host').join(', ')) });
        return { status: 403, type: 'txt', content: ' ' };
    }

    // A body that is no command answers 403, as a failed handler does,
    // with what was wrong on one line.
    function malformed(reason) {
        $log('ReqAPI', 'Refused a malformed request: {reason}', { reason: oneLine(reason) });
        return { status: 403, type: 'txt', content: 'Malformed request: ' + oneLine(reason) };
    }

    // {command}, or {error} when the body is none.
    function parsed(content) {
        var command;
        try {
            command = JSON.parseBytes(content);
        } catch (error) {
            return { error: 'the body is not valid JSON (' + errorText(error) + ')' };
        }
        if (command === null || typeof command != 'object' || isArray(command)) return { error: 'the body is not a JSON object' };
        return command.cmd === undefined ? { error: 'the command has no "cmd"' } : { command: command };
    }

    function responseOf(result) {
        return typeof result == 'string' ? { type: 'json', content: logged(result) } : result;
    }

    // Between the members of a large get, the engine goes to whoever waits.
    function yieldEngine() {
        System.sleep(0);
    }

    function isLargeGet(command) {
        return command.cmd == 'get' && pathsOf(command).length > SMALL_GET_PATHS;
    }

    // Reads are answered at once, large gets on a pool thread; writes,
    // which may wait for a device or a disk, run on a pool thread.
    return function (request, response) {
        if (!isLocalClient(request)) return refused(request);
        if (isDevMode()) response.header['Access-Control-Allow-Origin'] = DEV_ORIGIN;
        var body = parsed(request.content);
        if (body.error !== undefined) return malformed(body.error);
        var command = body.command;
        // The masked copy is made only for a log line that is on.
        if (Logger.check('+ReqAPI')) $log('+ReqAPI', 'HTTP Request: {request:2}', { request: loggedCommand(command) });
        if (isLargeGet(command)) return HttpServer.later(function () { return getAnswer(command, yieldEngine); });
        if (command.cmd == 'get') return getAnswer(command);
        if (!isWrite(command)) return responseOf(answer(command));
        var uid = peerUid(request);
        if (!mayWrite(uid)) {
            $log('ReqAPI', "Refused '{cmd}' from uid {uid}: only root and the '{group}' group may change the agent",
                { cmd: oneLine(command.cmd), uid: uid, group: writersGroup() });
            return { status: 403, type: 'txt', content: S("Forbidden: only root and members of the group '{0}' may change the agent", writersGroup()) };
        }
        return HttpServer.later(function () { return responseOf(answer(command)); });
    };
})());
