// The request handler's commands, asked directly as the server asks it:
// get, set of settings and device objects, the long poll, actions,
// evaluate, who may ask, and the masking of passwords.
include('tests/request_fixture.js');

function setSetting(path, value) {
    return ReqTest.ask({ cmd: 'set', module: 'Settings', path: path, value: value });
}

test('request get: data sets at their depth, absent paths as null, passwords masked on a copy', function () {
    ReqTest.fresh('request_get');
    Store.set('protection/state', { ready: 1, shutdownDelay: -1 });
    Store.set('list', ['a', 'b']);
    var state = JSON.parse(ReqTest.ask({ cmd: 'get', dataSet: 'protection', level: 3 })).protection.state;
    assertEqual(state.ready + ' ' + state.shutdownDelay, '1 -1', 'the protection state at level 3');
    assertEqual(ReqTest.ask({ cmd: 'get', dataSet: 'protection' }), '{\n  "protection": "[object]"\n}', 'level 1 by default');
    var two = JSON.parse(ReqTest.ask({ cmd: 'get', dataSet: ['protection', 'no/such/path', 'list'], level: 2 }));
    assertEqual(JSON.stringify(two), '{"protection":{"state":"[object]"},"no/such/path":null,"list":["a","b"]}');
    assertEqual(JSON.parse(ReqTest.ask({ cmd: 'get', dataSet: 'list' })).list, '[array size: 2]');

    Store.set('devices/NETCARD001/authentication', { userName: 'admin', password: 's3cret' });
    var text = ReqTest.ask({ cmd: 'get', dataSet: 'devices', level: 9 });
    assertTrue(text.indexOf('s3cret') < 0, 'the password is not in the answer');
    var authentication = JSON.parse(text).devices.NETCARD001.authentication;
    assertEqual(authentication.userName + ' ' + authentication.password, 'admin ********');
    assertEqual(Store.get('devices/NETCARD001/authentication/password'), 's3cret', 'the store keeps it');
    var settings = JSON.parse(ReqTest.ask({ cmd: 'get', dataSet: 'settings', level: 9 })).settings;
    assertEqual(settings.defaults.httpServers.http.port, 4679, 'the settings at level 9');
});

test('request get: the answer is the dump of the paths\' values at a whole level; passwords stay masked at any level', function () {
    ReqTest.fresh('request_get_members');
    Store.set('card', { authentication: { userName: 'admin', password: 's3cret' }, list: [1, { a: 'x"\\\n' }] });
    Store.set('7', 'seven');
    var cases = [
        // dataSet, level sent, level the dump has
        [['card', '7', 'no/such'], 3, 3],
        [['card', 'card/authentication/password', 'card/list'], 9, 9],
        ['card', undefined, 1],
        ['card', 0, 0],
        ['card', '2', 2],
        ['card', -1, 1],
        ['card', 2.5, 2],
        ['card', 99, 10],
        [[], 2, 2]
    ];
    for (var i = 0; i < cases.length; i++) {
        var c = cases[i], paths = isArray(c[0]) ? c[0] : [c[0]], expected = {};
        for (var k = 0; k < paths.length; k++) expected[paths[k]] = getParam(copy(Store.get(paths[k])), null);
        if (expected.card) expected.card.authentication.password = '********';
        if (hasOwn(expected, 'card/authentication/password')) expected['card/authentication/password'] = '********';
        var text = ReqTest.ask({ cmd: 'get', dataSet: c[0], level: c[1] });
        assertEqual(text, dump(expected, c[2]), JSON.stringify(c));
        assertTrue(text.indexOf('s3cret') < 0, 'no password at ' + JSON.stringify(c));
    }
});

test('request get: a get of too many paths or too large an answer answers 413 and why', function () {
    ReqTest.fresh('request_get_caps');
    var paths = [];
    for (var i = 0; i < 257; i++) paths.push('devices/' + i);
    Store.set('big', { a: new Array(600001).join('a'), b: new Array(600001).join('b') });
    var cases = [
        // body, status, the reason answered and logged
        [{ cmd: 'get', dataSet: paths.slice(0, 256) }, 200, ''],
        [{ cmd: 'get', dataSet: paths }, 413, 'a get names at most 256 paths, this one 257'],
        [{ cmd: 'get', dataSet: ['big/a'] }, 200, ''],
        [{ cmd: 'get', dataSet: ['big/a', 'big/b'] }, 413, 'a get answers at most 1048576 bytes'],
        [{ cmd: 'get', dataSet: 'big', level: 2 }, 413, 'a get answers at most 1048576 bytes']
    ];
    for (var k = 0; k < cases.length; k++) {
        var answer, logs = captureLogs(function () { answer = ReqTest.respond(cases[k][0]); }).join('\n');
        var what = JSON.stringify(cases[k][0]).substr(0, 60) + ': ' + String(answer.content).substr(0, 80);
        assertEqual(answer.status, cases[k][1], what);
        if (cases[k][1] == 200) continue;
        assertEqual(answer.content, 'Too large: ' + cases[k][2], what);
        assertTrue(logs.indexOf('ReqAPI|Refused a request that is too large: ' + cases[k][2]) >= 0, logs);
    }
});

test('request set: a setting takes the type of its value, answers 1 then 0, and its default removes it', function () {
    ReqTest.fresh('request_set');
    assertEqual(setSetting('protection/shutdownDuration', '90'), '1');
    assertEqual(ReqTest.userLayer('protection/shutdownDuration'), 90, 'stored as a number');
    assertEqual(setSetting('protection/shutdownDuration', '90'), '0', 'the same value again');
    assertEqual(setSetting('protection/shutdownDuration', 60), '1', 'back to the default');
    assertEqual(ReqTest.userLayer('protection/shutdownDuration'), undefined, 'the default leaves the user layer');

    var cases = [
        // path, value sent, value the setting then holds
        ['systray/soundAlarm', 'true', true],
        ['systray/soundAlarm', 'false', false],
        ['systray/soundAlarm', '1', true],
        ['systray/soundAlarm', '0', false],
        ['systray/soundAlarm', 'FALSE', false],
        ['systray/soundAlarm', 1, true],
        ['protection/shutdownTimer', ' 120 ', 120],
        ['protection/shutdownTimer', '-1', -1],
        ['protection/powerSource', 7, '7'],
        ['systray', { notificationIcon: false }, undefined]
    ];
    for (var i = 0; i < cases.length; i++) {
        var c = cases[i], what = c[0] + ' = ' + JSON.stringify(c[1]);
        assertTrue(setSetting(c[0], c[1]) != 'false', what + ' accepted');
        if (c[2] !== undefined) assertEqual(ReqTest.setting(c[0]), c[2], what);
    }
    assertEqual(ReqTest.setting('systray/notificationIcon'), false, 'an object is written as given');
});

test('request set: unknown, protected and unconvertible settings answer false and change nothing', function () {
    ReqTest.fresh('request_set_refused');
    var before = JSON.stringify(Store.get('settings/config')), actionScript = ReqTest.setting('protection/actionScript');
    var cases = [
        ['protection/noSuchSetting', 1, 'an unknown setting'],
        ['protection/actionScript', '/bin/sh', 'the action script'],
        ['logs/path', '/tmp/other.log', 'the log file'],
        ['acquisition/dump/path', '/etc/status.json', 'the status dump'],
        ['httpServers/http/fromAddress', '0.0.0.0', 'the listening address'],
        ['httpServers/http/port', 80, 'the port'],
        ['httpServers', { http: { fromAddress: '0.0.0.0' } }, 'the servers object'],
        ['product/fullName', 'Other UPS', 'a product text'],
        ['protection', { actionScript: '/bin/sh' }, 'an object holding a protected setting'],
        ['acquisition/dump', { path: '/etc/status.json' }, 'the dump object'],
        ['', { logs: { path: '/tmp/other.log' } }, 'the whole tree'],
        [['protection', 'actionScript'], '/bin/sh', 'a path that is no text'],
        ['protection/shutdownTimer', '', 'a blank number'],
        ['protection/shutdownTimer', '  ', 'blanks for a number'],
        ['protection/shutdownTimer', 'soon', 'a text that is no number'],
        ['protection/shutdownTimer', 'Infinity', 'no finite number'],
        ['protection/shutdownTimer', null, 'no value for a number'],
        ['protection/shutdownTimer', [5], 'a list for a number'],
        ['constructor', 1, 'an inherited name'],
        ['protection/constructor', 'x', 'an inherited name below a setting'],
        ['__proto__/polluted', 1, 'a prototype as a path']
    ];
    for (var i = 0; i < cases.length; i++) assertEqual(setSetting(cases[i][0], cases[i][1]), 'false', cases[i][2]);
    var proto = '{"cmd": "set", "module": "Settings", "path": "acquisition/devices", "value": {"__proto__": {"polluted": 1}}}';
    assertEqual(ReqTest.ask(proto), 'false', 'a value that would replace a prototype');
    assertEqual(({}).polluted, undefined, 'no prototype changed');
    assertEqual(JSON.stringify(Store.get('settings/config')), before, 'the user layer is unchanged');
    assertEqual(ReqTest.setting('protection/actionScript'), actionScript);
});

test('request set: each write is checked against what its setting can hold; a refusal is logged and changes nothing', function () {
    ReqTest.fresh('request_set_checked');
    var userFile = AcqTest.folder('request_set_checked') + '/config.json';
    // Chosen and stored at the agent's start.
    Modules.get('Settings').set('i18n/localization', 'en');
    Modules.get('Settings').save();
    var cases = [
        // kind, path, value, the value then held or the reason logged
        ['choice', 'protection/shutdownType', 'shutdown', 'shutdown'],
        ['choice', 'protection/shutdownType', 'none', 'none'],
        ['choice', 'protection/shutdownType', 'Shutdown', "'Shutdown' is not one of 'shutdown,hibernate,none'"],
        ['choice', 'protection/shutdownType', '', "'' is not one of"],
        ['choice', 'protection/shutdownType', { a: 1 }, 'is not a text'],
        ['choice list', 'protection/shutdownOptions', 'shutdown,none', 'shutdown,none'],
        ['choice list', 'protection/shutdownOptions', 'shutdown,reboot', "'reboot' is not one of"],
        // The options tell what the web UI offers; any action the script knows is a type.
        ['choice list', 'protection/shutdownOptions', 'shutdown,hibernate', 'shutdown,hibernate'],
        ['choice', 'protection/shutdownType', 'none', 'none'],
        ['choice', 'i18n/defaultLanguage', 'de', 'de'],
        ['choice', 'i18n/defaultLanguage', {}, '{} is not a text'],
        ['choice', 'i18n/defaultLanguage', 'xx', "'xx' is not one of"],
        ['language', 'i18n/localization', 'en-gb', 'en-gb'],
        ['language', 'i18n/localization', 'de', 'de'],
        ['language', 'i18n/localization', 'xx-gb', "'xx-gb' is not a code of one of"],
        // Above the web UI's limits: the UI shows such a value as its own.
        ['range', 'protection/shutdownDuration', '120', 120],
        ['range', 'protection/shutdownDuration', 1801, 1801],
        ['range', 'protection/shutdownDuration', 45.5, 45.5],
        ['range', 'protection/shutdownDuration', -5, '-5 is not at least 0'],
        ['range', 'protection/shutdownTimer', 40000, 40000],
        ['range', 'protection/shutdownTimer', ' 90 ', 90],
        ['range', 'protection/shutdownTimer', -2, '-2 is not at least 0 (or -1: off)'],
        ['range', 'protection/runTimeToEmptyLimit', 3601, 3601],
        ['range', 'protection/shutdownDelay', 36001, 36001],
        ['range', 'protection/remainingCapacityLimit', 100, 100],
        ['range', 'protection/remainingCapacityLimit', 101, 'is not from 0 to 100'],
        ['range', 'protection/loadSegment', 0, '0 is not at least 1'],
        ['range', 'logs/maxSize', 0, 0],
        ['range', 'logs/maxSize', -1, '-1 is not at least 0'],
        ['range', 'acquisition/max', 0, '0 is not at least 1'],
        ['number', 'logs/backupCount', 'three', "'three' is not a number"],
        ['number', 'logs/backupCount', '0x4', 4],
        ['number', 'logs/backupCount', true, 1],
        ['count', 'logs/backupCount', 2.5, '2.5 is not a whole number'],
        ['count', 'protection/loadSegment', 1.5, '1.5 is not a whole number'],
        ['object', 'protection/advancedActions', { enabled: true, shutdownActions: { onBattery: false } }, undefined],
        ['object', 'protection/advancedActions/enabled', [true], '[true] is not true or false'],
        ['object', 'protection/advancedActions', { enabled: {} }, 'protection/advancedActions/enabled: {} is not true or false'],
        // By truthiness, but for the "false" and "0" of an unchecked box.
        ['boolean', 'protection/shutoffControl', 'false', false],
        ['boolean', 'protection/shutoffControl', ' FALSE ', false],
        ['boolean', 'protection/shutoffControl', 'yes', true],
        ['boolean', 'protection/shutoffControl', '0', false],
        ['boolean', 'protection/shutoffControl', 2, true],
        ['boolean', 'protection/shutoffControl', 0, false],
        ['boolean', 'protection/enabled', '', false],
        ['boolean', 'protection/enabled', 'on', true],
        ['boolean', 'protection/enabled', {}, '{} is not true or false'],
        ['boolean', 'protection/enabled', null, 'null is not true or false'],
        ['text', 'protection/powerSource', 'UPS0000001', 'UPS0000001'],
        ['text', 'protection/powerSource', null, 'null is not a text'],
        ['text', 'protection/powerSource', ['a'], 'is not a text'],
        ['object', 'systray', { notificationBox: 'false' }, undefined],
        ['object', 'systray', 'quiet', "'quiet' is not an object"],
        ['object', 'systray', { notificationBox: [] }, 'systray/notificationBox: [] is not true or false'],
        ['object', 'acquisition/scan', { usb: {}, net: true }, 'acquisition/scan/usb: {} is not true or false'],
        ['object', 'acquisition/devices', [], '[] is not an object']
    ];
    for (var i = 0; i < cases.length; i++) {
        var c = cases[i], what = c[0] + ' ' + c[1] + ' = ' + JSON.stringify(c[2]);
        var memory = JSON.stringify(Store.get('settings/config')), file = File.get(userFile), answer;
        var logs = captureLogs(function () { answer = setSetting(c[1], c[2]); }).join('\n');
        var refused = typeof c[3] == 'string' && c[3].indexOf('is not ') >= 0;
        if (!refused) {
            assertTrue(answer == '1' || answer == '0', what + ' accepted: ' + answer);
            if (c[3] !== undefined) assertEqual(ReqTest.setting(c[1]), c[3], what);
            continue;
        }
        assertEqual(answer, 'false', what + ' refused');
        assertTrue(logs.indexOf('ReqAPI|Refused a settings write: ') >= 0 && logs.indexOf(c[3]) >= 0, what + ': ' + logs);
        assertEqual(JSON.stringify(Store.get('settings/config')), memory, what + ': memory unchanged');
        assertEqual(File.get(userFile), file, what + ': data/config.json unchanged');
    }
    assertEqual(ReqTest.setting('systray/notificationBox'), false, 'an object entry takes its type too');
    // Below what a shutdown needs: raised, with a log line.
    var raised = captureLogs(function () { assertEqual(setSetting('protection/shutdownDuration', 0), '1'); }).join('\n');
    assertEqual(ReqTest.setting('protection/shutdownDuration'), 30, 'a duration of 0 is raised');
    assertTrue(raised.indexOf('ReqAPI|Settings write: protection/shutdownDuration: 0 is below 30, the least a shutdown needs; 30 applies') >= 0, raised);
    assertEqual(setSetting('protection/shutdownDuration', 29), '0', '29 is raised to the 30 held');
    assertEqual(ReqTest.setting('acquisition/scan/net'), false, 'a refused object writes none of its entries');
    var forged = captureLogs(function () { setSetting('protection/shutdownType', 'x\n2026/12/16-00:00:00.000|Protection|FORGED'); });
    var refusal = forged.filter(function (l) { return l.indexOf('ReqAPI|Refused a settings write: ') === 0; })[0];
    assertTrue(refusal.indexOf('\n') < 0 && refusal.indexOf("'x\\x0a2026/12/16") > 0, 'the reason stays on its line: ' + refusal);
});

test('request set Device: the device module answers, false without it and for an unlisted device', function () {
    ReqTest.fresh('request_device', { 'UPS.PowerSummary.RemainingTimeLimit': 180 });
    var device = Acquisition.getDevice(DevTest.UID);
    function setObject(uid, path, value) {
        return ReqTest.ask({ cmd: 'set', module: 'Device', uid: uid, path: path, value: value });
    }
    assertEqual(setObject(DevTest.UID, 'UPS.PowerSummary.RemainingTimeLimit', '300'), 'true');
    assertEqual(device.writes.join(), 'UPS.PowerSummary.RemainingTimeLimit=300', 'written through the driver');
    assertEqual(setObject(DevTest.UID, 'UPS.PowerSummary.NoSuchObject', 1), 'false', 'an object the descriptor lacks');
    assertEqual(setObject('NOTLISTED0', 'UPS.PowerSummary.RemainingTimeLimit', 300), 'false', 'an unlisted device');
    var logs = captureLogs(function () { setObject(DevTest.UID, 'UPS.Communication.Password', 'DEV-SECRET'); }).join('\n');
    assertTrue(logs.indexOf('Receive Device setting command') >= 0 && logs.indexOf('DEV-SECRET') < 0, logs);
    assertEqual(ReqTest.ask({ cmd: 'set', module: 'Store', path: 'alarms', value: 1 }), 'false', 'another module');
    var deviceModule = global.Device;
    delete global.Device;
    try {
        assertEqual(setObject(DevTest.UID, 'UPS.PowerSummary.RemainingTimeLimit', 240), 'false', 'no device module');
    } finally {
        global.Device = deviceModule;
    }
});

test('request set Device: secrets are masked in every log line and not stored; an unlisted path is refused on one escaped line', function () {
    ReqTest.fresh('request_device_secrets');
    var device = Acquisition.getDevice(DevTest.UID);
    device.descriptor.objectList['UPS.Security.Authenticate'] = { access: 1, group: 'Security', list: [73519] };
    function setObject(path, value, extra) {
        return ReqTest.ask(merge({ cmd: 'set', module: 'Device', uid: DevTest.UID, path: path, value: value }, extra || {}));
    }
    var answers = [];
    var logs = captureLogs(function () {
        answers.push(setObject('UPS.Security.Authenticate', 73519));
        answers.push(setObject('UPS.Security.Password', 'PW-SECRET'));
        answers.push(setObject('UPS.PowerSummary.NoSuchObject', 1, { token: 'TOKEN-SECRET', apiKey: 'KEY-SECRET' }));
        answers.push(setObject('UPS.Communication.pass%77ord', 'PCT-SECRET'));
    }).join('\n');
    assertEqual(answers.join(), 'true,false,false,false');
    assertEqual(device.writes.join(), 'UPS.Security.Authenticate=73519', 'the listed security object is written');
    var secrets = ['73519', 'PW-SECRET', 'TOKEN-SECRET', 'KEY-SECRET', 'PCT-SECRET'];
    for (var i = 0; i < secrets.length; i++) assertTrue(logs.indexOf(secrets[i]) < 0, secrets[i] + ' logged:\n' + logs);
    assertTrue(logs.indexOf("Set object 'UPS.Security.Authenticate' =  \"********\"") >= 0, logs);
    assertEqual(DevTest.status('UPS.Security.Authenticate'), undefined, 'the secret is not stored');

    var forged = captureLogs(function () { setObject('UPS.X\n2026/12/16-00:00:00.000|Protection      |FORGED', 1); });
    var refusal = forged.filter(function (l) { return l.indexOf("Device|Object 'UPS.X") === 0; })[0];
    assertTrue(!!refusal && refusal.indexOf('\n') < 0 && refusal.indexOf('UPS.X\\x0a2026/12/16') > 0, forged.join(' / '));
});

test('request events: pending events at once at depth 4, null once the time limit has passed', function () {
    ReqTest.fresh('request_events');
    Acquisition.setEvent('devices/X/status', { a: { b: { c: 1 } } });
    var pending = ReqTest.timed(function () { return ReqTest.ask({ cmd: 'events', lastDate: 0, timeout: 30 }); });
    assertTrue(pending.ms < 1000, 'answered at once: ' + pending.ms + ' ms');
    var answered = JSON.parse(pending.result), stored = Store.get('events'), newest = 0, count = 0;
    for (var id in stored) {
        count++;
        assertEqual(answered[id].src, stored[id].src, 'event ' + id);
        newest = Math.max(newest, stored[id].date);
    }
    assertTrue(count > 1, 'all stored events');
    var raised = answered[Acquisition.eventId({ a: { b: { c: 1 } } })];
    assertEqual(JSON.stringify(raised.data), '{"a":{"b":"[object]"}}', 'dumped at depth 4');

    var cases = [
        // command, least and most milliseconds it waits
        [{ cmd: 'events', lastDate: newest, timeout: 1 }, 950, 5000],
        [{ cmd: 'events', lastDate: newest }, 450, 3000],
        [{ cmd: 'events', lastDate: newest, timeout: 0 }, 450, 3000],
        [{ cmd: 'events', lastDate: newest, timeout: 'soon' }, 450, 3000]
    ];
    for (var i = 0; i < cases.length; i++) {
        var none = ReqTest.timed(function () { return ReqTest.ask(cases[i][0]); });
        var what = JSON.stringify(cases[i][0]);
        assertEqual(none.result, 'null', what);
        assertTrue(none.ms >= cases[i][1] && none.ms < cases[i][2], what + ' waited ' + none.ms + ' ms');
    }
});

test('request events: an event raised on another thread ends the poll', function () {
    ReqTest.fresh('request_events_thread');
    // What a client that has seen every event so far goes on from.
    var since = Acquisition.lastEventDate;
    ThreadPool.run(function () {
        System.sleep(300);
        Acquisition.setEvent('system', { cmd: 'reset', delay: 1000 });
    });
    var poll = ReqTest.timed(function () { return ReqTest.ask({ cmd: 'events', lastDate: since, timeout: 20 }); });
    assertTrue(poll.ms < 20000, 'answered when the event came, before its own limit: ' + poll.ms + ' ms');
    var answered = JSON.parse(poll.result), sources = [];
    for (var id in answered) sources.push(answered[id].src + ':' + answered[id].data.cmd);
    assertEqual(sources.join(), 'system:reset');
});

test('request action: clearAlarms, setPowerSource, scanDevices with passwords masked, unknown actions', function () {
    ReqTest.fresh('request_action');
    Store.set('alarms', { '@1': '1|2|' + DevTest.UID + '|UPS.PowerSummary.PresentStatus.ACPresent/0' });
    assertEqual(ReqTest.ask({ cmd: 'action', action: 'clearAlarms' }), '{"res":"OK"}');
    assertEqual(Store.get('alarms'), undefined, 'alarms cleared');
    assertEqual(ReqTest.ask({ cmd: 'action', action: 'setPowerSource', params: { uid: DevTest.UID } }), 'undefined');
    assertEqual(ReqTest.setting('protection/powerSource'), DevTest.UID, 'the power source chosen');

    Acquisition.scanList.NETCARD001 = { uid: 'NETCARD001', type: 'wkz', host: 'card.local' };
    ReqTest.ask({ cmd: 'action', action: 'setPowerSource', params: { uid: 'NETCARD001', userName: 'admin', password: 's3cret' } });
    var scan = ReqTest.ask({ cmd: 'action', action: 'scanDevices', params: {} });
    assertTrue(scan.indexOf('s3cret') < 0, 'no password in the scan list answer');
    assertEqual(JSON.parse(scan).NETCARD001.authentication.password, '********');
    assertEqual(Acquisition.scanList.NETCARD001.authentication.password, 's3cret', 'the record keeps it');
    assertEqual(ReqTest.ask({ cmd: 'action', action: 'reboot' }), 'undefined', 'an unknown action');
    assertEqual(ReqTest.ask({ cmd: 'action', action: 'constructor' }), 'undefined', 'an inherited name');
});

test('request action: a failing action answers its error, the password masked there and in the logs', function () {
    ReqTest.fresh('request_action_error');
    Acquisition.scan = function () { throw new Error('scan broke'); };
    Acquisition.clearAlarms = function () { throw 'device gone'; };
    var scan, clear, lines;
    Logger.setModules('+ReqAPI');
    try {
        lines = captureLogs(function () {
            scan = JSON.parse(ReqTest.ask({ cmd: 'action', action: 'scanDevices', params: { modes: 'NET', password: 's3cret' } }));
            clear = JSON.parse(ReqTest.ask({ cmd: 'action', action: 'clearAlarms' }));
        });
    } finally {
        Logger.setModules('');
    }
    assertEqual(scan.action + ' ' + scan.params.modes + ' ' + scan.params.password, 'scanDevices NET ********');
    assertEqual(scan.error.indexOf("Error: 'scan broke' at:\n"), 0, scan.error);
    assertEqual(clear.error.indexOf("Error: 'device gone' at:\n"), 0, 'a thrown text: ' + clear.error);
    assertEqual(JSON.stringify(clear.params), '{}', 'params default to an empty object');
    assertTrue(lines.some(function (l) { return l.indexOf('ReqAPI|Error when running action: scanDevices -> ') === 0; }), 'logged');
    assertTrue(lines.some(function (l) { return l.indexOf('+ReqAPI|HTTP Request: ') === 0 && l.indexOf('"password": "********"') > 0; }),
        'the request log masks it');
    assertEqual(lines.filter(function (l) { return l.indexOf('s3cret') >= 0; }).join('\n'), '', 'no log line holds the password');
});

test('request evaluate: nothing outside developer mode; results at their depth and errors with their place', function () {
    ReqTest.fresh('request_evaluate');
    global.evaluated = false;
    assertEqual(ReqTest.ask({ cmd: 'evaluate', code: 'evaluated = true; 1' }), 'undefined');
    assertEqual(global.evaluated, false, 'nothing evaluated outside developer mode');
    global.startup = { devMode: true };
    try {
        assertEqual(ReqTest.ask({ cmd: 'evaluate', code: '6 * 7' }), '42');
        var object = ReqTest.ask({ cmd: 'evaluate', code: '({a: {b: {c: 1}}, password: "x"})', level: 2 });
        assertEqual(JSON.stringify(JSON.parse(object)), '{"a":{"b":"[object]"},"password":"********"}');
        var error = ReqTest.ask({ cmd: 'evaluate', code: '1;\nnull.x' });
        assertTrue(/^Error: '.+' at 'ReqAPI:2'\n/.test(error), error);
        var lines = captureLogs(function () { ReqTest.ask({ cmd: 'evaluate', code: 'var seen = 5; $log("Dev", "seen={seen}")' }); });
        assertTrue(lines.indexOf('Dev|seen=5') >= 0, 'the source is rewritten for its logs: ' + lines.join(' / '));
    } finally {
        delete global.startup;
    }
});

test('request: only local clients are answered; others get 403 and change nothing', function () {
    ReqTest.fresh('request_clients');
    var write = { cmd: 'set', module: 'Settings', path: 'protection/shutdownTimer', value: 120 };
    var refused = [
        [{ Host: '127.0.0.1:4679', Origin: 'http://evil.example' }, 'a foreign origin'],
        [{ Host: '127.0.0.1:4679', origin: 'http://evil.example' }, 'the header name in lower case'],
        [{ Host: '127.0.0.1:4679', Origin: 'http://127.0.0.1:8080' }, 'another port of this machine'],
        [{ Host: '127.0.0.1:4679', Origin: 'https://localhost:4679' }, 'another scheme'],
        [{ Host: '127.0.0.1:4679', Origin: 'null' }, 'an opaque origin'],
        [{ Host: 'evil.example:4679' }, 'a rebound host name'],
        [{ Host: 'evil.example' }, 'a host name without port'],
        [{ Host: '127.0.0.1.evil.example' }, 'a name that begins like loopback'],
        [{ Host: 'localhost:4679', host: 'evil.example' }, 'a second Host header']
    ];
    for (var i = 0; i < refused.length; i++) {
        var answer = ReqTest.respond(write, refused[i][0]);
        assertEqual(answer.status + '|' + answer.content, '403| ', refused[i][1]);
    }
    assertEqual(ReqTest.setting('protection/shutdownTimer'), -1, 'nothing written');
    var allowed = [
        [{ Host: '127.0.0.1:4679' }, 'the loopback address'],
        [{ Host: 'localhost' }, 'the loopback name without port'],
        [{ Host: '[::1]:4679' }, 'the IPv6 loopback'],
        [{ Host: 'localhost:4679', Origin: 'http://localhost:4679' }, 'the page by name'],
        [{ Host: '127.0.0.1:4679', Origin: 'http://127.0.0.1:4679' }, 'the page by address'],
        [{}, 'a client that sends no Host']
    ];
    for (var k = 0; k < allowed.length; k++)
        assertEqual(ReqTest.respond({ cmd: 'get', dataSet: 'protection' }, allowed[k][0]).status, 200, allowed[k][1]);
    // The own origin follows the port setting.
    Modules.get('Settings').set('httpServers/http/port', 5000);
    assertEqual(ReqTest.respond(write, { Host: '127.0.0.1:5000', Origin: 'http://127.0.0.1:5000' }).status, 200, 'port 5000');
    assertEqual(ReqTest.respond(write, { Host: '127.0.0.1:5000', Origin: 'http://127.0.0.1:4679' }).status, 403, 'the old port');
});

test('request: the development server\'s origin is trusted and named in every answer in developer mode only', function () {
    ReqTest.fresh('request_dev_origin');
    var fromDevServer = { Host: 'localhost:4679', Origin: 'http://localhost:5173' };
    var write = { cmd: 'set', module: 'Settings', path: 'protection/shutdownTimer', value: 120 };
    var cases = [
        // developer mode, origin sent, status, Access-Control-Allow-Origin
        [false, fromDevServer, 403, undefined],
        [false, ReqTest.LOCAL, 200, undefined],
        [true, fromDevServer, 200, 'http://localhost:5173'],
        [true, ReqTest.LOCAL, 200, 'http://localhost:5173']
    ];
    try {
        for (var i = 0; i < cases.length; i++) {
            global.startup = { devMode: cases[i][0] };
            var what = (cases[i][0] ? 'developer mode, ' : 'release, ') + JSON.stringify(cases[i][1]);
            var commands = [{ cmd: 'get', dataSet: 'protection' }, write];
            for (var k = 0; k < commands.length; k++) {
                var answer = ReqTest.respond(commands[k], cases[i][1]);
                assertEqual(answer.status + ' ' + answer.header['Access-Control-Allow-Origin'], cases[i][2] + ' ' + cases[i][3],
                    what + ' ' + commands[k].cmd);
            }
        }
    } finally {
        delete global.startup;
    }
});

test('request: answers are JSON; unknown commands are undefined; a body that is no command answers 403 and why', function () {
    ReqTest.fresh('request_answers');
    var answer = ReqTest.respond({ cmd: 'get', dataSet: 'protection' });
    assertEqual(answer.type, 'json');
    assertEqual(ReqTest.ask({ cmd: 'reboot' }), 'undefined');
    var bodies = [
        // body, the reason answered and logged
        ['{cmd: "get"}', 'the body is not valid JSON ('],
        ["{'cmd': 'get'}", 'the body is not valid JSON ('],
        ['get', 'the body is not valid JSON ('],
        ['', 'the body is not valid JSON ('],
        ['null', 'the body is not a JSON object'],
        ['[{"cmd": "get"}]', 'the body is not a JSON object'],
        ['"get"', 'the body is not a JSON object'],
        ['{}', 'the command has no "cmd"'],
        ['{"dataSet": "protection"}', 'the command has no "cmd"']
    ];
    for (var i = 0; i < bodies.length; i++) {
        var what = JSON.stringify(bodies[i][0]), refused;
        var logs = captureLogs(function () { refused = ReqTest.respond(bodies[i][0]); }).join('\n');
        assertEqual(refused.status + ' ' + refused.content.indexOf('Malformed request: ' + bodies[i][1]), '403 0', what + ': ' + refused.content);
        assertTrue(refused.content.indexOf('\n') < 0, what + ': one line');
        assertTrue(logs.indexOf('ReqAPI|Refused a malformed request: ' + bodies[i][1]) >= 0, what + ': ' + logs);
    }
});
