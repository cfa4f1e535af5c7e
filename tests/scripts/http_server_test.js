include('tests/foundation.js');
include('tests/tls_fixture.js');
include('scripts/libs/http_server.js');

var HttpFixture = {
    DIR: 'httptest',
    CURL: '/usr/bin/curl -s -i --max-time 30 ',
    server: null,
    runEnded: false,

    files: {
        'index.html': '<html><body>home</body></html>',
        'font.woff2': 'wOF2',
        'up.txt': 'uploaded text',
        'echo.js': 'HttpServer.loadModule(function (request, response) {\n' +
            "    response.header['X-Handler'] = 'echo';\n" +
            "    return { type: 'json', content: JSON.stringify({ method: request.method, get: request.get,\n" +
            '        post: request.post, cookies: request.cookies, content: request.content === undefined ? null : request.content,\n' +
            "        twice: request['X-Twice'] }) };\n" +
            '});\n',
        'throws.js': "var secret = 'SCRIPT-TEXT';\nHttpServer.loadModule(function () { throw new Error('broken'); });\n",
        'empty.js': "HttpServer.loadModule(function () { return ''; });\n",
        'guarded.js': 'HttpServer.loadModule(function () { throw HttpServer.exceptions.noSessionID; });\n',
        'waits.js': "HttpServer.loadModule(function () { return HttpServer.whenReady(function (final) { return final ? 'late' : undefined; }, 60000); });\n"
    },

    freePort: freeLoopbackPort,

    accessList: function () {
        var list = {};
        var scripts = { '/api/echo': 'echo.js', '/api/throws': 'throws.js', '/api/empty': 'empty.js', '/api/guarded': 'guarded.js',
            '/api/waits': 'waits.js' };
        for (var path in scripts) list[path] = { script: this.DIR + '/' + scripts[path], method: 'POST' };
        return list;
    },

    // One server for the whole file, started on a pool thread on first use.
    shared: function () {
        if (this.server) return this.server;
        var server = this.server = this.serverWith({});
        HttpFixture.runEnded = false;
        ThreadPool.run(function () { server.run(); HttpFixture.runEnded = true; });
        assertTrue(waitFor(function () { return server.running; }), 'the server runs');
        return server;
    },

    // A server of the test files with more params, not yet running.
    serverWith: function (params) {
        File.createPath(this.DIR);
        for (var name in this.files) File.put(this.DIR + '/' + name, this.files[name]);
        return new HttpServer(merge({ alias: this.DIR, port: this.freePort(), fromAddress: '127.0.0.1',
            accessList: this.accessList() }, params));
    },

    url: function (path) {
        return '"http://127.0.0.1:' + this.shared().port + path + '"';
    },

    curl: function (args) {
        var result = System.exec(this.CURL + args, '', 1);
        return result ? String(result.stdout) : '';
    },

    // The exact bytes the server (the shared one unless named) answers to
    // a request written by hand.
    raw: function (text, server) {
        server = server || this.shared();
        var client = new Socket(server.mode);
        client.connect('127.0.0.1', server.port);
        client.setTimeout(10);
        client.send(text);
        var answer = '', part;
        while ((part = client.recv()) !== '') answer += part;
        client.close();
        return answer;
    },

    parse: function (answer) {
        var end = answer.indexOf('\r\n\r\n');
        var lines = answer.substr(0, end).split('\r\n'), fields = {}, names = [];
        for (var i = 1; i < lines.length; i++) {
            var colon = lines[i].indexOf(': ');
            names.push(lines[i].substr(0, colon));
            fields[lines[i].substr(0, colon)] = lines[i].substr(colon + 2);
        }
        return { status: lines[0], names: names, fields: fields, body: end < 0 ? undefined : answer.substr(end + 4) };
    }
};

var RFC1123 = /^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d GMT$/;

test('http: GET / serves the default page with the header block in order', function () {
    var answer = HttpFixture.parse(HttpFixture.curl(HttpFixture.url('/')));
    assertEqual(answer.status, 'HTTP/1.0 200 OK');
    assertEqual(answer.names.join(','), 'Server,Date,Content-Type,X-Frame-Options,Content-Security-Policy,' +
        'Content-Length,Last-Modified,Connection');
    assertEqual(answer.fields.Server, 'Tarvo Server');
    assertEqual(answer.fields['Content-Type'], 'text/html; charset=utf-8');
    assertEqual(answer.fields['Content-Security-Policy'], "frame-ancestors 'none'; connect-src 'self';");
    assertTrue(RFC1123.test(answer.fields.Date) && RFC1123.test(answer.fields['Last-Modified']), 'HTTP dates');
    assertEqual(answer.fields['Content-Length'], String(HttpFixture.files['index.html'].length));
    assertEqual(answer.body, HttpFixture.files['index.html']);
});

test('http: If-Modified-Since with the last Last-Modified gives 304 and one space', function () {
    var first = HttpFixture.parse(HttpFixture.curl(HttpFixture.url('/index.html')));
    var again = HttpFixture.parse(HttpFixture.curl('-H "If-Modified-Since: ' + first.fields['Last-Modified'] + '" ' +
        HttpFixture.url('/index.html')));
    assertEqual(again.status, 'HTTP/1.0 304 Unmodified');
    assertEqual(again.fields['Last-Modified'], first.fields['Last-Modified']);
    assertEqual(again.fields['Content-Length'], '1');
    var other = HttpFixture.parse(HttpFixture.curl('-H "If-Modified-Since: Thu, 01 Jan 1970 00:00:00 GMT" ' +
        HttpFixture.url('/index.html')));
    assertEqual(other.status, 'HTTP/1.0 200 OK', 'another date');
});

test('http: a missing file is 404 and leaves the access list as it was', function () {
    var answer = HttpFixture.parse(HttpFixture.curl(HttpFixture.url('/missing.css')));
    assertEqual(answer.status, 'HTTP/1.0 404 Not Found');
    assertEqual(answer.body, 'Error 404 - File read error');
    assertTrue(!HttpFixture.shared().accessList.hasOwnProperty('/missing.css'), 'no item for it');
});

test('http: a path with .. or without a leading slash is 400 and adds no item', function () {
    var dotted = HttpFixture.parse(HttpFixture.curl('--path-as-is ' + HttpFixture.url('/x/../index.html')));
    assertEqual(dotted.status + ' ' + dotted.body, 'HTTP/1.0 400 Bad Request Error 400 - Bad Request');
    var relative = HttpFixture.parse(HttpFixture.raw('GET index.html HTTP/1.0\r\n\r\n'));
    assertEqual(relative.status, 'HTTP/1.0 400 Bad Request');
    var list = HttpFixture.shared().accessList;
    assertTrue(!list.hasOwnProperty('/x/../index.html') && !list.hasOwnProperty('index.html'), 'no items');
    assertEqual(HttpFixture.parse(HttpFixture.raw('GET constructor HTTP/1.0\r\n\r\n')).status, 'HTTP/1.0 400 Bad Request',
        'inherited names are no items');
});

test('http: unsupported methods get 501 and a POST to a page never evaluates it', function () {
    var commands = ['-X PUT', '-X DELETE', '-X OPTIONS', '-d x=1'];
    for (var i = 0; i < commands.length; i++) {
        var answer = HttpFixture.parse(HttpFixture.curl(commands[i] + ' ' + HttpFixture.url('/index.html')));
        assertEqual(answer.status + ' ' + answer.body, 'HTTP/1.0 501 Not Implemented Not Implemented', commands[i]);
    }
    var head = HttpFixture.parse(HttpFixture.raw('HEAD / HTTP/1.0\r\n\r\n'));
    assertEqual(head.status, 'HTTP/1.0 501 Not Implemented', 'HEAD');
    assertEqual(HttpFixture.shared().accessList['/index.html'].handler, undefined, 'the page stays a page');
});

test('http: the web UI\'s fonts get their own type', function () {
    var answer = HttpFixture.parse(HttpFixture.curl(HttpFixture.url('/font.woff2')));
    assertEqual(answer.fields['Content-Type'], 'font/woff2');
});

test('http: a script handler is loaded on first use and answers a form POST', function () {
    var item = HttpFixture.shared().accessList['/api/echo'];
    assertEqual(item.handler, undefined, 'not loaded before its first request');
    var answer = HttpFixture.parse(HttpFixture.curl('-d "a=1&b=x+y%21" -H "Cookie: sid=abc; theme = dark" ' +
        HttpFixture.url('/api/echo?q=%41&r=')));
    assertEqual(answer.status, 'HTTP/1.0 200 OK');
    assertEqual(answer.names.join(','), 'Server,Date,Content-Type,X-Handler,X-Frame-Options,Content-Security-Policy,' +
        'Content-Length,Connection');
    assertEqual(answer.fields['Content-Type'], 'application/json');
    var echoed = JSON.parse(answer.body);
    assertEqual(JSON.stringify(echoed.get), '{"q":"A","r":""}');
    assertEqual(JSON.stringify(echoed.post), '{"a":"1","b":"x y!"}');
    assertEqual(JSON.stringify(echoed.cookies), '{"sid":"abc","theme":"dark"}');
    assertEqual(typeof item.handler, 'function', 'kept for the next request');
});

test('http: multipart fields and files reach the handler', function () {
    var answer = HttpFixture.parse(HttpFixture.curl('-F "name=value" -F "upload=@' + HttpFixture.DIR + '/up.txt;type=text/plain" ' +
        HttpFixture.url('/api/echo')));
    var post = JSON.parse(answer.body).post;
    assertEqual(post.name, 'value');
    assertEqual(post.upload.filename + '|' + post.upload.contentType + '|' + post.upload.content,
        'up.txt|text/plain|' + HttpFixture.files['up.txt']);
});

test('http: header names are matched in any letter case', function () {
    var answer = HttpFixture.parse(HttpFixture.raw('POST /api/echo HTTP/1.0\r\ncontent-length: 5\r\n\r\nhello'));
    assertEqual(JSON.parse(answer.body).content, 'hello');
    var counted = HttpFixture.parse(HttpFixture.raw('POST /api/echo HTTP/1.0\r\nContent-Length: 5\r\n\r\nhello'));
    assertEqual(JSON.parse(counted.body).content, 'hello');
    var repeated = HttpFixture.parse(HttpFixture.raw('POST /api/echo HTTP/1.0\r\nX-Twice: one\r\nx-twice: two\r\n\r\n'));
    assertEqual(JSON.parse(repeated.body).twice, 'one, two', 'a repeated header keeps both values');
    var spellings = [['CONTENT-TYPE', 'Content-Type'], ['x-forwarded-for', 'X-Forwarded-For'], [' host\t', 'Host'],
        ['-x-', '-X-'], ['a--b', 'A--B'], ['x-1st', 'X-1st'], ['\xe9t\xe9', '\xe9t\xe9']];
    for (var i = 0; i < spellings.length; i++) {
        var request = HttpRequest.parse('GET / HTTP/1.0\r\n' + spellings[i][0] + ': v\r\n\r\n', '');
        assertEqual(request[spellings[i][1]], 'v', JSON.stringify(spellings[i]));
    }
});

test('http: a handler returning "" ends its answer after the empty line', function () {
    var answer = HttpFixture.raw('POST /api/empty HTTP/1.0\r\n\r\n');
    assertEqual(answer.substr(answer.length - 4), '\r\n\r\n');
    var parsed = HttpFixture.parse(answer);
    assertEqual(parsed.body, '');
    assertEqual(parsed.fields['Content-Length'], undefined);
});

test('http: a throwing handler answers 403 with one space, never its script', function () {
    var answer;
    var logs = captureLogs(function () {
        answer = HttpFixture.parse(HttpFixture.curl('-d x=1 ' + HttpFixture.url('/api/throws')));
    });
    assertEqual(answer.status + '|' + answer.body + '|' + answer.fields['Content-Type'],
        'HTTP/1.0 403 Forbidden| |text/plain; charset=utf-8');
    assertTrue(logs.join('\n').indexOf('Error: Cannot post answer for request:\nurl: /api/throws') >= 0, logs.join('\n'));
});

test('http: a refused form, multipart or query request logs its secrets masked, whatever the spelling of their names', function () {
    var cases = [
        ['-d password=FORM-SECRET -d user=u ', '/api/throws'],
        ['-F password=PART-SECRET -F user=u ', '/api/throws'],
        ['-F apiToken=PART-SECRET -F user=u ', '/api/throws'],
        ['-d x=1 ', '/api/throws?password=QUERY-SECRET&user=u'],
        ['-d x=1 ', '/api/throws?pass%77ord=QUERY-SECRET&user=u'],
        ['-d x=1 ', '/api/throws?pass%2577ord=QUERY-SECRET&user=u'],
        ['-d x=1 ', '/api/throws?PASSWD=QUERY-SECRET&user=u'],
        ['-d x=1 ', '/api/throws?client_secret=QUERY-SECRET&session%5Ftoken=QUERY-SECRET'],
        ['-d x=1 ', '/api/throws?Key=QUERY-SECRET&Authenticate=QUERY-SECRET'],
        ['-d SeCrEt=FORM-SECRET ', '/api/throws']
    ];
    for (var i = 0; i < cases.length; i++) {
        var logs = captureLogs(function () { HttpFixture.curl(cases[i][0] + HttpFixture.url(cases[i][1])); });
        var text = logs.join('\n');
        assertTrue(text.indexOf('Cannot post answer') >= 0, cases[i][0] + text);
        assertTrue(!/SECRET/.test(text), cases[i][0] + text);
        assertTrue(text.indexOf('********') >= 0, text);
    }
});

test('http: an authentication exception answers with its message', function () {
    var answer = HttpFixture.parse(HttpFixture.curl('-d x=1 ' + HttpFixture.url('/api/guarded')));
    assertEqual(answer.body, 'No sessionID cookie: You must be authenticated to do this action: /api/guarded.');
});

test('http: a head or a body beyond its size is refused with 431 or 413 before the connection closes', function () {
    var longHeader = 'X-Long: ' + new Array(20001).join('x') + '\r\n';
    var cases = [
        // request, status line, body of the answer
        ['GET /' + new Array(20001).join('x') + ' HTTP/1.0\r\n\r\n', 'HTTP/1.0 431 Request Header Fields Too Large',
            'The request head is over its limit of 16384 bytes\n'],
        ['POST /api/echo HTTP/1.0\r\n' + longHeader + '\r\n', 'HTTP/1.0 431 Request Header Fields Too Large',
            'The request head is over its limit of 16384 bytes\n'],
        ['POST /api/echo HTTP/1.0\r\nContent-Length: 1048577\r\n\r\n' + new Array(300001).join('y'), 'HTTP/1.0 413 Payload Too Large',
            'The request body is over its limit of 1048576 bytes\n']
    ];
    for (var i = 0; i < cases.length; i++) {
        var answer = HttpFixture.parse(HttpFixture.raw(cases[i][0]));
        assertEqual(answer.status + '|' + answer.body, cases[i][1] + '|' + cases[i][2], cases[i][1]);
        assertEqual(answer.fields['Content-Length'], String(cases[i][2].length), 'its length');
    }
    assertEqual(HttpFixture.parse(HttpFixture.raw('GET / HTTP/1.0\r\n\r\n')).status, 'HTTP/1.0 200 OK', 'still serving');
    var within = 'POST /api/echo HTTP/1.0\r\nContent-Length: 1048576\r\n\r\n' + new Array(1048577).join('z');
    assertEqual(HttpFixture.parse(HttpFixture.raw(within)).status, 'HTTP/1.0 200 OK', 'a body at the limit is served');
});

test('http: plain and TLS requests are framed by one strict rule: the bad ones refused with 400, the others seen whole by the handler', function () {
    TlsFixture.setUp();
    var tls = HttpFixture.serverWith({ mode: 'ssl', cert: TlsFixture.path('localhost.pem'), key: TlsFixture.path('localhost.key') });
    ThreadPool.run(function () { tls.run(); });
    assertTrue(waitFor(function () { return tls.running; }), 'the TLS server runs');
    var post = 'POST /api/echo HTTP/1.0\r\n', over = 'Content-Length: 2000000\r\n';
    var malformed = 'The request is malformed: ';
    var notDigits = malformed + 'its Content-Length is not a number of digits\n';
    var notHttp1 = malformed + "its request line is not 'method target HTTP/1.x'\n";
    var cases = [
        // request, status, the content the handler saw or the refusal's text
        ['POST /api/echo HTTP/1.0\nContent-Length: 5\n\nhello', '200 OK', 'hello'],
        [post + '\r\nhello', '200 OK', null],
        [post + 'content-length: 5\r\n\r\nhello', '200 OK', 'hello'],
        [post + 'Content-Length:  5 \r\n\r\nhello and more', '200 OK', 'hello'],
        [post + 'Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello', '200 OK', 'hello'],
        ['\r\n' + post + 'Content-Length: 2\r\nA line without a colon\r\n\r\nhi', '200 OK', 'hi'],
        [post + 'Content-Length: +58\r\n\r\nhello', '400 Bad Request', notDigits],
        [post + 'Content-Length: 0x3a\r\n\r\nhello', '400 Bad Request', notDigits],
        [post + 'Content-Length: 4abc\r\n\r\nhello', '400 Bad Request', notDigits],
        [post + 'Content-Length: -3\r\n\r\nhello', '400 Bad Request', notDigits],
        [post + 'Content-Length: 5, 5\r\n\r\nhello', '400 Bad Request', notDigits],
        [post + 'Content-Length: 5\r\nContent-Length: 4\r\n\r\nhello', '400 Bad Request',
            malformed + 'its Content-Length headers differ\n'],
        [post + 'Content-Length : 5\r\n\r\nhello', '400 Bad Request',
            malformed + "a header's name is followed by white space before its colon\n"],
        [post + 'X@Y: 1\r\n\r\n', '400 Bad Request', malformed + "a header's name has a character outside the token set\n"],
        [post + 'X Y: 1\r\n\r\n', '400 Bad Request', malformed + "a header's name has a character outside the token set\n"],
        [post + 'X-A: 1\r\n  folded\r\n\r\n', '400 Bad Request', malformed + 'a header line begins with white space (a folded line)\n'],
        [post + 'X-A: 1\r\n \r\n\r\n', '400 Bad Request', malformed + 'a header line begins with white space (a folded line)\n'],
        [post + 'X-A: a\rb\r\n\r\n', '400 Bad Request', malformed + "a header's value holds a CR or a NUL\n"],
        ['POST /api/echo HTTP/2.0\r\n\r\n', '400 Bad Request', notHttp1],
        ['POST /api/echo HTTP/1\r\n\r\n', '400 Bad Request', notHttp1],
        ['POST /api/echo http/1.0\r\n\r\n', '400 Bad Request', notHttp1],
        ['POST /api/echo\r\n\r\n', '400 Bad Request', notHttp1],
        ['POST  /api/echo HTTP/1.0\r\n\r\n', '400 Bad Request', notHttp1],
        ['GET /' + new Array(20001).join('x') + ' HTTP/1.0\r\n\r\n', '431 Request Header Fields Too Large',
            'The request head is over its limit of 16384 bytes\n'],
        [post + over + over + '\r\n', '413 Payload Too Large', 'The request body is over its limit of 1048576 bytes\n']
    ];
    var servers = [HttpFixture.shared(), tls];
    try {
        for (var i = 0; i < cases.length; i++) {
            for (var j = 0; j < servers.length; j++) {
                var answer = HttpFixture.parse(HttpFixture.raw(cases[i][0], servers[j]));
                var shown = answer.status == 'HTTP/1.0 200 OK' ? JSON.parse(answer.body).content : answer.body;
                assertEqual(answer.status + '|' + shown, 'HTTP/1.0 ' + cases[i][1] + '|' + cases[i][2],
                    servers[j].mode + ': ' + JSON.stringify(cases[i][0].substr(0, 80)));
            }
        }
    } finally {
        tls.stop();
    }
});

test('http: waiting answers are found by id and by time limit, whatever was added or removed before', function () {
    var waiting = new HttpServer.WaitingAnswers(), now = Date.now();
    function item(after) {
        return { deferred: { until: now + after } };
    }
    var soon = waiting.add(item(250)), late = waiting.add(item(1000)), gone = waiting.add(item(250));
    assertEqual(waiting.remove(gone).id, gone, 'removed by its id');
    assertEqual(waiting.remove(gone), undefined, 'removed once');
    assertTrue(waiting.nextDue(now) >= 250 && waiting.nextDue(now) <= 270, 'next limit: ' + waiting.nextDue(now));
    assertEqual(waiting.takeDue(now + 200).length, 0, 'nothing due before its limit');
    assertEqual(waiting.takeDue(now + 240).length, 0, 'nor just before it');
    var due = waiting.takeDue(now + 350);
    assertEqual(due.length + ':' + due[0].id, '1:' + soon, 'the first limit');
    assertEqual(waiting.remove(soon).left, true, 'a client leaving while its item is asked again is seen');
    waiting.add(due[0]);
    assertEqual(waiting.count + ':' + waiting.remove(soon), '1:undefined', 'and its item is not given back');
    assertTrue(waiting.nextDue(now + 350) >= 650 && waiting.nextDue(now + 350) <= 670, 'then the second one');
    var back = waiting.takeAll();
    assertEqual(back.length + ':' + waiting.count, '1:0', 'all taken');
    assertEqual(waiting.add(back[0]), late, 'an item given back keeps its id');
    assertEqual(waiting.takeDue(now + 1100).length, 1, 'and its limit');
    assertEqual(waiting.nextDue(now), HttpServer.FOREVER, 'none left');
});

test('http: a waiting answer whose client leaves is closed at once', function () {
    var server = HttpFixture.shared();
    var client = new Socket('tcp');
    client.connect('127.0.0.1', server.port);
    client.send('POST /api/waits HTTP/1.0\r\nContent-Length: 2\r\n\r\n{}');
    assertTrue(waitFor(function () { return server.waiting.count == 1; }), 'the answer waits');
    client.close();
    assertTrue(waitFor(function () { return server.waiting.count === 0; }), 'dropped when its client left');
    var open = 0;
    for (var peer in server.socketList) open++;
    assertEqual(open, 0, 'its connection closed');
});

test('http: a client sending one byte at a time is dropped at the deadline, then others are served', function () {
    var port = HttpFixture.shared().port, slow = {};
    ThreadPool.run(function () {
        var client = new Socket('tcp');
        client.connect('127.0.0.1', port);
        slow.connected = true;
        var text = 'GET / HTTP/1.0\r\n';
        for (var i = 0; i < text.length && client.send(text.charAt(i)) > 0; i++) System.sleep(400);
        // Longer than the wait below: an empty answer is the server's drop.
        client.setTimeout(2 * WAIT_CEILING / 1000);
        slow.answer = client.recv();
        client.close();
    });
    waitFor(function () { return slow.connected; });
    var other = HttpFixture.parse(HttpFixture.curl(HttpFixture.url('/index.html')));
    assertEqual(other.status, 'HTTP/1.0 200 OK');
    assertEqual(slow.answer, undefined, 'served while the slow one was still being read');
    waitFor(function () { return slow.answer !== undefined; });
    assertEqual(slow.answer, '', 'the slow client gets no answer');
});

test('http: a 20 MB file is served whole to a slow reader', function () {
    var dir = HttpFixture.DIR;
    var made = System.exec('/bin/sh -c "/usr/bin/head -c 20971520 /dev/urandom > ' + dir + '/big.bin"', '', 1);
    assertEqual(made.returnValue, 0, 'fixture made');
    var got = System.exec('/usr/bin/curl -s --max-time 240 --limit-rate 8M -o ' + dir + '/got.bin -w "%{http_code} %{size_download}" ' +
        HttpFixture.url('/big.bin'), '', 1);
    assertEqual(String(got.stdout), '200 20971520');
    assertEqual(System.exec('/usr/bin/cmp -s ' + dir + '/big.bin ' + dir + '/got.bin', '', 1).returnValue, 0, 'same bytes');
    File.remove(dir + '/big.bin');
    File.remove(dir + '/got.bin');
});

test('http: a port in use gets three attempts, then the server gives up', function () {
    var holder = new Socket('tcp'), port = HttpFixture.freePort();
    holder.bind('127.0.0.1', port);
    var server = new HttpServer({ name: 'Busy', port: port, fromAddress: '127.0.0.1', accessList: {} });
    var logs = captureLogs(function () { server.run(); });
    holder.close();
    assertEqual(logs.join('\n'), 'HttpServer|Busy: Retrying in 3 seconds...\nHttpServer|Busy: Retrying in 3 seconds...\n' +
        'HttpServer|Error: Busy: Unable to open port ' + port + ' - Another application might be using it.');
    assertEqual(server.running, false);
});

test('http: dates are written and read in RFC 1123 form', function () {
    assertEqual(HttpServer.httpDate(0), 'Thu, 01 Jan 1970 00:00:00 GMT');
    var ms = Date.UTC(2024, 1, 29, 23, 5, 9);
    assertEqual(HttpServer.httpDate(ms), 'Thu, 29 Feb 2024 23:05:09 GMT');
    assertEqual(HttpServer.parseHttpDate(HttpServer.httpDate(ms)), ms);
    assertEqual(HttpServer.parseHttpDate('2024-02-29T23:05:09Z'), undefined);
    assertEqual(HttpServer.parseHttpDate(undefined), undefined);
});

test('http: "ssl" mode writes a missing key for its owner only, then a certificate', function () {
    var dir = HttpFixture.DIR, made = {};
    var savedKey = Socket.createSSLKey, savedCert = Socket.createSSLCertificate;
    Socket.createSSLKey = function (descriptor) { made.keyType = descriptor.type; descriptor.privateKey = 'PRIVATE'; return descriptor; };
    Socket.createSSLCertificate = function (descriptor) { made.cert = descriptor; return 'CERT'; };
    try {
        new HttpServer({ mode: 'ssl', cert: dir + '/server.crt', key: dir + '/server.key', accessList: {} });
    } finally {
        Socket.createSSLKey = savedKey;
        Socket.createSSLCertificate = savedCert;
    }
    assertEqual(made.keyType, 'rsa');
    assertEqual(File.get(dir + '/server.key'), 'PRIVATE');
    var mode = System.exec('/usr/bin/stat -c %a ' + dir + '/server.key', '', 1);
    assertEqual(String.trim(mode.stdout), '600');
    var c = made.cert;
    assertEqual([c.keyFile, c.outputFile, c.CN, c.O, c.OU, c.notBefore, c.notAfter, c.hash, c.altNames].join('|'),
        [dir + '/server.key', dir + '/server.crt', Socket.getHostName(), 'Tavex', 'Tavex CA', -86400, 157680000, 5,
            'DNS:' + Socket.getHostName() + ',DNS:localhost,IP:127.0.0.1,IP:::1'].join('|'));
    File.remove(dir + '/server.key');
});

test('http: "ssl" mode replaces a certificate of an earlier version that lacks the names, never one of the user', function () {
    var dir = HttpFixture.DIR, cert = dir + '/named.crt', key = dir + '/named.key';
    File.put(key, Socket.createSSLKey({ type: 'rsa' }).privateKey);
    function made(fields) {
        Socket.createSSLCertificate(merge({ keyFile: key, outputFile: cert, serial: 1, notAfter: 86400 }, fields));
        return File.get(cert);
    }
    function start() {
        return captureLogs(function () { new HttpServer({ mode: 'ssl', cert: cert, key: key, accessList: {} }); }).join('\n');
    }
    var cases = [
        ['an earlier version', { CN: Socket.hostName, O: 'Tavex', OU: 'Tavex CA' }, true],
        ["the user's own", { CN: Socket.hostName, O: 'Acme', OU: 'IT' }, false],
        ['a current one', { CN: Socket.hostName, O: 'Tavex', OU: 'Tavex CA', altNames: HttpServer.Certificate.altNames() }, false]
    ];
    for (var i = 0; i < cases.length; i++) {
        var before = made(cases[i][1]), log = start();
        assertEqual(File.get(cert) !== before, cases[i][2], cases[i][0] + ' replaced');
        assertEqual(/Replace the SSL certificate on .*: it lacks the names/.test(log), cases[i][2], cases[i][0] + ' logged: ' + log);
    }
    assertEqual(Socket.getX509Info(File.get(cert)).altNames, HttpServer.Certificate.altNames(), 'the replacement names the agent');
});

test('http: stop closes the client sockets and the listening socket', function () {
    var server = HttpFixture.shared();
    var idle = new Socket('tcp');
    idle.connect('127.0.0.1', server.port);
    idle.setTimeout(10);
    System.sleep(200);
    server.stop();
    assertEqual(idle.recv(), '', 'the waiting client is closed');
    idle.close();
    assertTrue(waitFor(function () { return HttpFixture.runEnded; }), 'run returns');
    assertThrows(function () { new Socket('tcp').connect('127.0.0.1', server.port); },
        function (e) { return e.message == "Socket.connect: connect error on '127.0.0.1'"; });
    HttpFixture.server = null;
});
