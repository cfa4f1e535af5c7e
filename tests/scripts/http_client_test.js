// HttpClient against a loopback server that answers canned texts, and in
// "ssl" mode against openssl s_server with the test CA.
include('tests/foundation.js');
include('scripts/libs/core/thread.js');
include('scripts/libs/http_client.js');
include('tests/tls_fixture.js');

var Canned = {
    // Serves one connection on a pool thread: keeps the request it read and
    // answers with the text, or with plan(socket) when it is a function.
    serve: function (answer, raw) {
        var listener = new Socket('tcp'), seen = { request: null, done: false };
        listener.bind('127.0.0.1', freeLoopbackPort());
        ThreadPool.run(function () {
            var connection = listener.accept();
            try {
                connection.setTimeout(5);
                // raw: the plan speaks first (a TLS server's part), the request is not read.
                if (!raw) seen.request = Canned.readRequest(connection);
                if (typeof answer == 'function') answer(connection);
                else connection.send(answer);
            } finally {
                connection.close();
                listener.close();
                seen.done = true;
            }
        });
        seen.port = listener.port;
        return seen;
    },

    readRequest: function (connection) {
        var text = '', part;
        while (text.indexOf('\r\n\r\n') < 0 && (part = connection.recv()) !== '') text += part;
        var length = /\r\nContent-Length: (\d+)/.exec(text);
        while (length && text.length - text.indexOf('\r\n\r\n') - 4 < Number(length[1]) && (part = connection.recv()) !== '') text += part;
        return text;
    },

    // The answer of a client made by params to call(client), with the request the server saw.
    ask: function (answer, call, params, raw) {
        var seen = Canned.serve(answer, raw);
        params = params || {};
        params.host = '127.0.0.1';
        params.port = seen.port;
        var client = new HttpClient(params);
        var result = call(client);
        for (var i = 0; i < 100 && !seen.done; i++) System.sleep(20);
        return { answer: result, request: seen.request, client: client };
    }
};

function get(client) { return client.get('/status'); }

test('HttpClient: answers of a loopback server', function () {
    var cases = [
        ['a status line with 404', 'HTTP/1.0 404 Not Found\r\nServer: x\r\n\r\nmissing', '404|missing'],
        ['an empty answer', '', '503|'],
        ['a body as long as its Content-Length', 'HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello', '200|hello'],
        ['a body shorter than its Content-Length', 'HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nhello', '503|undefined'],
        ['a head without its empty line', 'HTTP/1.0 200 OK\r\nServer: x', '200|'],
        ['an answer past the 1 MiB cap', 'HTTP/1.0 200 OK\r\n\r\n' + new Array(2 * 1048576 + 1).join('x'), '503|undefined']
    ];
    for (var i = 0; i < cases.length; i++) {
        var r = Canned.ask(cases[i][1], get).answer;
        assertEqual(r.status + '|' + r.data, cases[i][2], cases[i][0]);
    }
});

test('HttpClient: request lines and headers as sent', function () {
    var ok = 'HTTP/1.0 200 OK\r\n\r\n';
    var plain = Canned.ask(ok, function (c) { return c.get(' status\t'); }).request;
    var slashed = Canned.ask(ok, get).request;
    assertEqual(plain.split('\r\n')[0], 'GET /status HTTP/1.0', 'without "/"');
    assertEqual(slashed.split('\r\n')[0], 'GET /status HTTP/1.0', 'with "/"');
    assertTrue(/\r\nHost: 127\.0\.0\.1:\d+\r\n/.test(slashed), 'host and port');
    assertTrue(/\r\nUser-Agent: Tarvo HTTP Client\r\n/.test(slashed), 'user agent');
    assertTrue(!/Authorization/.test(slashed), 'no login, no Authorization');
    var del = Canned.ask(ok, function (c) { return c['delete']('item/3', { 'User-Agent': '' }); }).request;
    assertEqual(del.split('\r\n')[0], 'DELETE /item/3 HTTP/1.0', 'delete');
    assertTrue(/\r\nUser-Agent: Tarvo HTTP Client\r\n/.test(del), 'an empty caller header takes the static one');
    var posted = Canned.ask(ok, function (c) { return c.post('/api/request', 'a=\u00e9', 'text/plain'); },
        { login: 'admin', password: 'pw' }).request;
    assertEqual(posted.split('\r\n').slice(0, 4).join('|'),
        'POST /api/request HTTP/1.0|Host: 127.0.0.1|Content-Type: text/plain|Content-Length: 3', 'post head');
    assertTrue(/\r\nAuthorization: Basic YWRtaW46cHc=\r\n/.test(posted), 'Basic login');
    assertEqual(posted.substr(posted.indexOf('\r\n\r\n') + 4), 'a=\u00e9', 'the body as bytes');
});

test('HttpClient: cookies round trip, folded headers join, secrets stay out of the log', function () {
    var answer = 'HTTP/1.0 200 OK\r\nSet-Cookie: session=abc; Path=/\r\nX-Long: first\r\n  second\r\n' +
        'Set-Cookie: theme = dark\r\n\r\n';
    var first = Canned.ask(answer, get, { login: 'admin', password: 'pw' });
    assertEqual(JSON.stringify(first.answer.headers['Set-Cookie']), '["session=abc; Path=/","theme = dark"]', 'two Set-Cookie');
    assertEqual(first.answer.headers['X-Long'], 'first  second', 'folded header');
    var client = first.client, request;
    var lines = captureLogs(function () {
        request = Canned.ask('HTTP/1.0 200 OK\r\n\r\n', function (c) {
            client.port = c.port;
            return client.post('/x', 'y');
        }).request;
    });
    var seen = Canned.serve('HTTP/1.0 200 OK\r\n\r\n');
    client.port = seen.port;
    assertTrue(/\r\nCookie: session=abc;theme=dark\r\n/.test(request), 'both cookies sent: ' + request);
    client.get('/', { Cookie: 'mine=1' });
    for (var i = 0; i < 100 && !seen.done; i++) System.sleep(20);
    assertTrue(/\r\nCookie: mine=1\r\n/.test(seen.request), "the caller's Cookie replaces the stored ones");
    var log = lines.join('\n');
    assertTrue(/Authorization: \*+/.test(log) && /Cookie: session=\*+;theme=\*+/.test(log), 'masked: ' + log);
    assertTrue(!/YWRtaW46cHc=|abc|dark/.test(log), 'no secret in the log');
    client.applySetCookieLine('theme');
    client.applySetCookieLine('=ignored');
    assertEqual(client.generateCookieLine(), 'session=abc', 'removal and a nameless part');
});

test('HttpClient: with time-out 2, a silent server or one trickling its handshake, head or body answers 503 within 4 s', function () {
    function trickle(text, pause) {
        return function (connection) {
            for (var i = 0; i < text.length && connection.send(text.charAt(i)) == 1; i++) System.sleep(pause);
        };
    }
    var serverHello = '\x16\x03\x03\x00\x7a\x02\x00\x00\x76\x03\x03\x01\x02\x03';
    var plans = [
        ['silent', 'tcp', function () { System.sleep(5000); }],
        ['trickling its TLS handshake', 'ssl', trickle(serverHello, 1500)],
        ['trickling its head', 'tcp', trickle('HTTP/1.0 200 OK\r\nServer: slow\r\nX-Pad: ' + new Array(40).join('x'), 400)],
        ['trickling its body', 'tcp', trickle('HTTP/1.0 200 OK\r\nContent-Length: 40\r\n\r\n' + new Array(41).join('x'), 100)]
    ];
    for (var k = 0; k < plans.length; k++) {
        var took;
        var r = Canned.ask(plans[k][2], function (client) {
            var start = new Date().getTime(), answer = get(client);
            took = new Date().getTime() - start;
            return answer;
        }, { timeout: 2, mode: plans[k][1] }, plans[k][1] == 'ssl').answer;
        assertEqual(r.status, '503', plans[k][0]);
        assertTrue(took >= 1900 && took < 4000, plans[k][0] + ' took ' + took + ' ms');
    }
});

test('HttpClient: a 1 MiB head of folded lines answers 503 within the time-out and holds the engine no more than a moment', function () {
    var seen = Canned.serve('HTTP/1.0 200 OK\r\nX-Fold: a\r\n' + new Array(262001).join(' b\r\n') + '\r\n');
    var result = null, longest = 0, last = Date.now(), started = last;
    ThreadPool.run(function () {
        var start = Date.now(), answer = new HttpClient({ host: '127.0.0.1', port: seen.port, timeout: 2 }).get('/identification');
        result = { status: answer.status, ms: Date.now() - start };
    });
    while (result === null && last - started < 10000) {
        System.sleep(10);
        var now = Date.now();
        longest = Math.max(longest, now - last);
        last = now;
    }
    assertEqual(result && result.status, '503', 'a head over the cap');
    assertTrue(result.ms < 2000, 'answered after ' + result.ms + ' ms');
    assertTrue(longest < 100, 'the engine was held for ' + longest + ' ms');
    // Within the cap, however many folds, one header.
    var folded = new HttpClient({}).parseAnswer('HTTP/1.0 200 OK\r\nX-Fold: a\r\n' + new Array(15001).join(' b\r\n') + 'Next: 1');
    assertEqual(folded.headers['X-Fold'].length, 1 + 2 * 15000, 'the folded value');
    assertEqual(folded.headers.Next, '1', 'the header after it');
});

test('HttpClient: "ssl" mode against s_server verifies and reads the answer', function () {
    var server = TlsFixture.server('localhost', '-WWW');
    File.put('hello.txt', 'over TLS');
    var client = new HttpClient({ host: 'localhost', port: server.port, mode: 'ssl', timeout: 5 });
    var r = client.get('/hello.txt');
    assertEqual(r.status + '|' + r.data, '200|over TLS', 'served file');
    var stranger = TlsFixture.server('stranger', '-WWW');
    client = new HttpClient({ host: 'localhost', port: stranger.port, mode: 'ssl', timeout: 5 });
    var answer;
    var logs = captureLogs(function () { answer = client.get('/hello.txt'); });
    assertEqual(JSON.stringify(answer), '{"status":"503"}', 'an untrusted server');
    assertTrue(/Error: GET localhost:\d+\/hello\.txt: .*certificate verify failed \(unable to get local issuer certificate\)/.test(logs.join('\n')),
        'the refusal is logged with its reason: ' + logs.join('\n'));
    // A server away is no set-up fault: answered 503, not logged as an error.
    client = new HttpClient({ host: 'localhost', port: freeLoopbackPort(), mode: 'ssl', timeout: 5 });
    logs = captureLogs(function () { answer = client.get('/hello.txt'); });
    assertEqual(JSON.stringify(answer) + ' ' + /Error:/.test(logs.join('\n')), '{"status":"503"} false', 'a closed port: ' + logs.join('\n'));
});
