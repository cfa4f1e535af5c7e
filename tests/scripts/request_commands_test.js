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
        ['systray/soundAlarm', '', false],
        ['protection/shutdownTimer', ' 120 ', 120],
        ['protection/shutdownTimer', 30.5, 30.5],
        ['protection/shutdownTimer', '-1', -1],
        ['protection/shutdownType', 7, '7'],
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
    assertTrue(poll.ms < 5000, 'answered when the event came: ' + poll.ms + ' ms');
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
        [{ Host: 'localhost:4679', Origin: 'http://localhost:5173' }, 'the development server'],
        [{}, 'a client that sends no Host']
    ];
    for (var k = 0; k < allowed.length; k++)
        assertEqual(ReqTest.respond({ cmd: 'get', dataSet: 'protection' }, allowed[k][0]).status, 200, allowed[k][1]);
    // The own origin follows the port setting.
    Modules.get('Settings').set('httpServers/http/port', 5000);
    assertEqual(ReqTest.respond(write, { Host: '127.0.0.1:5000', Origin: 'http://127.0.0.1:5000' }).status, 200, 'port 5000');
    assertEqual(ReqTest.respond(write, { Host: '127.0.0.1:5000', Origin: 'http://127.0.0.1:4679' }).status, 403, 'the old port');
});

test('request: answers are JSON for the development origin; unknown commands are undefined; bad bodies throw', function () {
    ReqTest.fresh('request_answers');
    var answer = ReqTest.respond({ cmd: 'get', dataSet: 'protection' });
    assertEqual(answer.type + ' ' + answer.header['Access-Control-Allow-Origin'], 'json http://localhost:5173');
    assertEqual(ReqTest.ask({ cmd: 'reboot' }), 'undefined');
    assertEqual(ReqTest.ask({}), 'undefined', 'no command');
    var bodies = ['{cmd: "get"}', "{'cmd': 'get'}", 'get', '', 'null'];
    for (var i = 0; i < bodies.length; i++)
        assertThrows(function () { ReqTest.ask(bodies[i]); }, null, JSON.stringify(bodies[i]));
});
