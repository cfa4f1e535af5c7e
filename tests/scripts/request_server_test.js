// The request API behind the HTTP server, as clients reach it: curl on a
// loopback port, the handler loaded by the server from its script item.
include('tests/request_fixture.js');

var ReqServer = {
    CURL: '/usr/bin/curl -s -i --max-time 30 ',
    BODY: 'data/request_server/body.json',
    server: null,

    freePort: freeLoopbackPort,

    // One server for the file, as the agent's run loop makes it.
    start: function () {
        if (ReqServer.server) return ReqServer.server;
        ReqTest.fresh('request_server');
        var server = ReqServer.server = new HttpServer({ name: 'HttpServer', alias: 'ui', port: ReqServer.freePort(),
            fromAddress: '127.0.0.1', accessList: { '/api/request': { script: ReqTest.SCRIPT, method: 'POST' } } });
        Modules.get('Settings').set('httpServers/http/port', server.port);
        ThreadPool.run(function () { server.run(); });
        assertTrue(waitFor(function () { return server.running; }), 'the server runs');
        return server;
    },

    // The answer to a POST of body (a command or a text) with extra header lines.
    post: function (body, headers) {
        var port = ReqServer.start().port;
        File.put(ReqServer.BODY, typeof body == 'string' ? body : JSON.stringify(body));
        var args = '';
        for (var i = 0; headers && i < headers.length; i++) args += '-H "' + headers[i] + '" ';
        var result = System.exec(ReqServer.CURL + args + '--data-binary @' + ReqServer.BODY +
            ' "http://127.0.0.1:' + port + '/api/request"', '', 1);
        return ReqServer.parse(result ? String(result.stdout) : '');
    },

    parse: function (answer) {
        var end = answer.indexOf('\r\n\r\n');
        var lines = answer.substr(0, end).split('\r\n'), fields = {};
        for (var i = 1; i < lines.length; i++) {
            var colon = lines[i].indexOf(': ');
            fields[lines[i].substr(0, colon)] = lines[i].substr(colon + 2);
        }
        return { status: lines[0], fields: fields, body: end < 0 ? undefined : answer.substr(end + 4) };
    }
};

test('request over HTTP: a local POST is answered as JSON, with no cross-origin grant outside developer mode', function () {
    ReqServer.start();
    Store.set('protection/state/ready', 1);
    var answer = ReqServer.post({ cmd: 'get', dataSet: 'protection', level: 3 });
    assertEqual(answer.status, 'HTTP/1.0 200 OK');
    assertEqual(answer.fields['Content-Type'], 'application/json');
    assertEqual(answer.fields['Access-Control-Allow-Origin'], undefined);
    assertEqual(JSON.parse(answer.body).protection.state.ready, 1);
    var page = ReqServer.post({ cmd: 'get', dataSet: 'protection' }, ['Origin: http://127.0.0.1:' + ReqServer.server.port]);
    assertEqual(page.status, 'HTTP/1.0 200 OK', 'the page served by this server');
    var own = Socket.hostName.toUpperCase() + ':' + ReqServer.server.port;
    var named = ReqServer.post({ cmd: 'get', dataSet: 'protection' }, ['Host: ' + own, 'Origin: http://' + own]);
    assertEqual(named.status, 'HTTP/1.0 200 OK', "the computer's own name, from the loopback address");
});

test('request over HTTP: no JSON answers 403 and why; a foreign Origin or Host 403 with one space; nothing changes', function () {
    ReqServer.start();
    var write = { cmd: 'set', module: 'Settings', path: 'protection/shutdownTimer', value: 300 };
    var cases = [
        ['{"cmd": "set", ', [], 'Malformed request: the body is not valid JSON (', 'a body that is not JSON'],
        ['[1]', [], 'Malformed request: the body is not a JSON object', 'a body that is no object'],
        [write, ['Origin: http://evil.example'], ' ', 'a foreign origin'],
        [write, ['Host: evil.example:' + ReqServer.server.port], ' ', 'a rebound host name']
    ];
    for (var i = 0; i < cases.length; i++) {
        var answer = ReqServer.post(cases[i][0], cases[i][1]);
        assertEqual(answer.status + '|' + answer.body.substr(0, cases[i][2].length), 'HTTP/1.0 403 Forbidden|' + cases[i][2], cases[i][3]);
    }
    assertEqual(ReqTest.setting('protection/shutdownTimer'), -1, 'nothing written');
});

test('request over HTTP: a long poll answers as soon as a setting changes during it', function () {
    ReqServer.start();
    // What a client that has seen every event so far goes on from.
    var since = Acquisition.lastEventDate;
    ThreadPool.run(function () {
        System.sleep(500);
        Modules.get('Settings').set('protection/shutdownTimer', 120);
    });
    var poll = ReqTest.timed(function () { return ReqServer.post({ cmd: 'events', lastDate: since, timeout: 20 }); });
    assertTrue(poll.ms < 20000, 'answered when the setting changed, before its own limit: ' + poll.ms + ' ms');
    var events = JSON.parse(poll.result.body), found = [];
    for (var id in events) found.push(events[id].src + ':' + events[id].data.shutdownTimer);
    assertEqual(found.join(), 'settings/config/protection:120');
});

// The handler of the server's request item, wrapped to count its calls.
function countHandlerCalls(server) {
    var item = server.accessList['/api/request'], handler = item.handler, counter = { calls: 0 };
    item.handler = function (request, response) {
        counter.calls++;
        return handler(request, response);
    };
    counter.restore = function () { item.handler = handler; };
    return counter;
}

// An answer without its Date line, which is the time of sending.
function withoutDate(answer) {
    var fields = merge({}, answer.fields);
    delete fields.Date;
    return answer.status + '\n' + JSON.stringify(fields) + '\n' + answer.body;
}

test('request over HTTP: a repeated get is answered as the handler answered it, until the store changes', function () {
    var server = ReqServer.start();
    ReqServer.post({ cmd: 'get', dataSet: 'about' });
    var counter = countHandlerCalls(server), get = { cmd: 'get', dataSet: 'protection', level: 3 };
    try {
        Store.set('protection/state/ready', 1);
        var asked = ReqServer.post(get), again = ReqServer.post(get);
        assertEqual(counter.calls, 1, 'the same request again is answered without the handler');
        assertEqual(withoutDate(again), withoutDate(asked));
        assertTrue(/^\w{3}, \d{2} \w{3} \d{4} \d{2}:\d{2}:\d{2} GMT$/.test(again.fields.Date), again.fields.Date);
        Store.set('protection/state/ready', 2);
        var changed = ReqServer.post(get);
        assertEqual(counter.calls, 2, 'a store change sends it to the handler again');
        assertEqual(JSON.parse(changed.body).protection.state.ready, 2);
        assertEqual(withoutDate(ReqServer.post(get)), withoutDate(changed));
        assertEqual(counter.calls, 2);
    } finally {
        counter.restore();
    }
});

test('request over HTTP: refusals, writes and logged requests always reach the handler', function () {
    var server = ReqServer.start();
    ReqServer.post({ cmd: 'get', dataSet: 'about' });
    var get = { cmd: 'get', dataSet: 'protection', level: 3 };
    var cases = [
        [get, ['Origin: http://evil.example'], '', 'HTTP/1.0 403 Forbidden| |HTTP/1.0 403 Forbidden| ', 'a foreign origin'],
        [get, ['Host: evil.example:' + server.port], '', 'HTTP/1.0 403 Forbidden| |HTTP/1.0 403 Forbidden| ', 'a rebound host'],
        [{ cmd: 'set', module: 'Settings', path: 'protection/shutdownTimer', value: 60 }, [], '',
            'HTTP/1.0 200 OK|1|HTTP/1.0 200 OK|0', 'a write'],
        [{ cmd: 'get', dataSet: 'protection/shutdownTimer' }, [], '+ReqAPI', undefined, 'a get whose log line is on'],
        [{ cmd: 'get', dataSet: 'settings/config/protection/shutdownTimer' }, [], '+HttpServer', undefined,
            "a get the server's log line is on for"]
    ];
    for (var i = 0; i < cases.length; i++) {
        Logger.setModules(cases[i][2]);
        var counter = countHandlerCalls(server), first, second;
        try {
            first = ReqServer.post(cases[i][0], cases[i][1]);
            second = ReqServer.post(cases[i][0], cases[i][1]);
        } finally {
            counter.restore();
            Logger.setModules('');
        }
        assertEqual(counter.calls, 2, cases[i][4]);
        if (cases[i][3] !== undefined)
            assertEqual([first.status, first.body, second.status, second.body].join('|'), cases[i][3], cases[i][4]);
    }
});
