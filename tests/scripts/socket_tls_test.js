// Socket TLS against the openssl command line's server and client, with a
// test CA as the only trusted certificate.
include('tests/foundation.js');
include('tests/tls_fixture.js');
include('scripts/libs/core/thread.js');

// What body throws: its message, and the name its code has in Socket.error.
function failure(body) {
    try {
        body();
    } catch (e) {
        var kind;
        for (var name in Socket.error) if (Socket.error[name] === e.code) kind = name;
        return { message: e.message, kind: kind };
    }
    return { message: 'no failure' };
}

function failureOf(body) {
    return failure(body).message;
}

test('TLS client: a server that verifies gives its subject, its PEM text and its answer', function () {
    var peers = [['localhost', 'a host name'], ['127.0.0.1', 'a dotted address matched as IP']];
    for (var i = 0; i < peers.length; i++) {
        var server = TlsFixture.server('localhost', '-www');
        var s = new Socket('ssl');
        s.connect(peers[i][0], server.port);
        assertEqual(s.ssl, '/O=Tarvo-Test/CN=localhost', peers[i][1] + ': subject');
        assertEqual(s.sslBIO, File.get(TlsFixture.path('localhost.pem')), peers[i][1] + ': PEM of the peer');
        assertEqual(s.ip, '127.0.0.1', peers[i][1] + ': ip');
        assertTrue(/^HTTP\/1\.0 200 ok/.test(TlsFixture.get(s)), peers[i][1] + ': answer over TLS');
        s.close();
    }
});

test('TLS client: a wrong host, an unknown issuer and an expired certificate are refused, each with its reason', function () {
    var cases = [['elsewhere', 'hostname mismatch'], ['stranger', 'unable to get local issuer certificate'],
        ['expired', 'certificate has expired']];
    for (var i = 0; i < cases.length; i++) {
        var server = TlsFixture.server(cases[i][0]);
        var s = new Socket('ssl');
        var refusal = failure(function () { s.connect('localhost', server.port); });
        assertEqual(refusal.kind, 'tlsHandshake', cases[i][0] + ': code');
        assertEqual(refusal.message.replace(/'error:[0-9A-F]+:/, "'error:"),
            "Socket.connect: SSL connect error 'error:SSL routines::certificate verify failed (" + cases[i][1] + ")' on 'localhost'",
            cases[i][0]);
        assertEqual(failureOf(function () { s.send('x'); }), 'Socket.send: Socket not initialized', cases[i][0] + ': closed');
        assertEqual(s.ssl, undefined, cases[i][0] + ': no peer subject');
    }
});

test('TLS client: a server that trickles its handshake fails connect by its time limit, as a time-out', function () {
    TlsFixture.setUp();
    var listener = new Socket('tcp');
    listener.bind('127.0.0.1', freeLoopbackPort());
    ThreadPool.run(function () {
        var peer = listener.accept();
        // A ServerHello's first bytes, one every 700 ms: each receive is short, the whole is not.
        var hello = '\x16\x03\x03\x00\x7a\x02\x00\x00\x76\x03\x03';
        for (var i = 0; i < hello.length && peer.send(hello.charAt(i)) == 1; i++) System.sleep(700);
        peer.close();
        listener.close();
    });
    var s = new Socket('ssl');
    s.setTimeout(2);
    var start = new Date().getTime();
    var late = failure(function () { s.connect('localhost', listener.port, 2); });
    var took = new Date().getTime() - start;
    assertEqual(late.message + ' / ' + late.kind, "Socket.connect: SSL connect error 'handshake timed out' on 'localhost' / tlsHandshake");
    assertTrue(took >= 1900 && took < 4000, 'connect ended after ' + took + ' ms');
});

test('TLS client: an unknown cipher list fails the context, a bad client key its loading', function () {
    TlsFixture.setUp();
    var port = freeLoopbackPort();
    var s = new Socket('ssl');
    s.sslCiphers = 'NOPE';
    var context = failure(function () { s.connect('localhost', port); });
    assertEqual(context.message + ' / ' + context.kind, "Socket.connect: Unable to create SSL context on 'localhost' / tlsContext");
    s = new Socket('ssl');
    s.cert = TlsFixture.path('localhost.pem');
    s.key = TlsFixture.path('elsewhere.key');
    var credentials = failure(function () { s.connect('localhost', port); });
    assertEqual(credentials.message + ' / ' + credentials.kind,
        "Socket.connect: Unable to load client SSL certificate '" + s.cert + "' or key '" + s.key + "' / tlsClientCredentials");
});

test('TLS client: close sends the close notification', function () {
    // Without tickets, nothing is left unread that would turn the close into a reset.
    var server = TlsFixture.server('localhost', '-num_tickets 0');
    var s = new Socket('ssl');
    s.connect('localhost', server.port);
    s.send('ping\n');
    s.close();
    TlsFixture.waitFor(server.log, /ping\s+DONE/);
});

test('TLS server: bind refuses missing or mismatched files and closes', function () {
    TlsFixture.setUp();
    var port = freeLoopbackPort();
    var s = new Socket('ssl');
    var missing = failure(function () { s.bind('127.0.0.1', port); });
    assertEqual(missing.message + ' / ' + missing.kind,
        "Socket.bind: Unable to load SSL certificates 'undefined' or key 'undefined' / tlsServerCredentials");
    assertEqual(failureOf(function () { s.bind('127.0.0.1', port); }), 'Socket.bind: Not initialized');
    s = new Socket('ssl');
    s.cert = TlsFixture.path('localhost.pem');
    s.key = TlsFixture.path('stranger.key');
    assertEqual(failureOf(function () { s.bind('127.0.0.1', port); }),
        "Socket.bind: Unable to load SSL certificates '" + s.cert + "' or key '" + s.key + "'");
});

function tlsListener(leafName) {
    TlsFixture.setUp();
    var listener = new Socket('ssl');
    listener.cert = TlsFixture.path((leafName || 'localhost') + '.pem');
    listener.key = TlsFixture.path((leafName || 'localhost') + '.key');
    listener.bind('127.0.0.1', freeLoopbackPort());
    return listener;
}

test('TLS server: s_client verifies it and its data arrive', function () {
    var listener = tlsListener();
    var log = TlsFixture.client(listener.port, 'hello');
    var connection = listener.accept();
    connection.setTimeout(10);
    assertEqual(connection.recv(), 'hello\n', 'data over TLS');
    connection.close();
    listener.close();
    assertTrue(/Verification: OK/.test(TlsFixture.waitFor(log, /Verification/)), 'the client verified the server');
});

test('TLS server: a plain-text client gets an object whose reads give nothing', function () {
    var listener = tlsListener();
    var client = new Socket('tcp');
    client.connect('127.0.0.1', listener.port);
    client.send('GET / HTTP/1.0\r\n\r\n');
    var connection = listener.accept();
    assertEqual(connection.recv(), '', 'no data');
    assertTrue(connection.send('x') < 1, 'no write');
    connection.close();
    client.close();
    listener.close();
});

test('TLS server: accept returns at once; a silent or trickling handshake ends within 10 s of it', function () {
    var listener = tlsListener();
    var silent = new Socket('tcp'), trickling = new Socket('tcp');
    silent.connect('127.0.0.1', listener.port);
    trickling.connect('127.0.0.1', listener.port);
    var start = new Date().getTime();
    var quiet = listener.accept(), slow = listener.accept();
    var accepting = new Date().getTime() - start;
    assertTrue(accepting < 5000, 'accept waited ' + accepting + ' ms for handshakes');
    // Another client's handshake is not held up by the two pending ones.
    var log = TlsFixture.client(listener.port, 'hello');
    var verified = listener.accept();
    verified.setTimeout(10);
    assertEqual(verified.recv(), 'hello\n', 'data over TLS past two pending handshakes');
    verified.close();
    // A ClientHello that comes a byte at a time gains no time.
    var hello = '\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03';
    ThreadPool.run(function () {
        for (var i = 0; i < hello.length && trickling.send(hello.charAt(i)) == 1; i++) System.sleep(1500);
    });
    assertEqual(quiet.recv(), '', 'no data from the silent client');
    assertEqual(slow.recv(), '', 'no data from the trickling client');
    var ended = new Date().getTime() - start;
    assertTrue(ended >= 9000 && ended < 20000, 'the handshakes ended ' + ended + ' ms after accept');
    assertTrue(slow.send('x') < 1, 'no write after a failed handshake');
    [quiet, slow, silent, trickling, listener].forEach(function (s) { s.close(); });
    assertTrue(/Verification: OK/.test(TlsFixture.waitFor(log, /Verification/)), 'the client verified the server');
});

test('TLS server: its own order puts authenticated encryption before a client\'s CBC choice', function () {
    var listener = tlsListener('rsa');
    var log = TlsFixture.client(listener.port, 'hello', '-tls1_2 -cipher ECDHE-RSA-AES256-SHA:ECDHE-RSA-AES128-GCM-SHA256');
    var connection = listener.accept();
    connection.setTimeout(10);
    assertEqual(connection.recv(), 'hello\n', 'served');
    connection.close();
    listener.close();
    assertTrue(/Ciphersuite: ECDHE-RSA-AES128-GCM-SHA256/.test(TlsFixture.waitFor(log, /Ciphersuite/)), File.get(log));
});

test('TLS server: static-RSA suites are refused; ECDHE on TLS 1.2 and TLS 1.3 are served', function () {
    // An RSA key, which the static-RSA suites need.
    var cases = [['-tls1_2 -cipher AES128-SHA', false], ['-tls1_2 -cipher AES256-SHA256', false],
        ['-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256', true], ['-tls1_2 -cipher ECDHE-RSA-AES256-SHA', true],
        ['-tls1_3', true]];
    for (var i = 0; i < cases.length; i++) {
        var listener = tlsListener('rsa');
        var log = TlsFixture.client(listener.port, 'hello', cases[i][0]);
        var connection = listener.accept();
        connection.setTimeout(10);
        assertEqual(connection.recv(), cases[i][1] ? 'hello\n' : '', cases[i][0]);
        connection.close();
        listener.close();
        TlsFixture.waitFor(log, cases[i][1] ? /Verification: OK/ : /error|alert/i);
    }
});

test('TLS client: a card of RSA or DHE key exchange only is reached; sslCiphers narrows the suites', function () {
    var cases = [['-cipher AES256-SHA256', undefined, true], ['-cipher DHE-RSA-AES128-GCM-SHA256', undefined, true],
        ['-cipher AES256-SHA256', 'ECDHE+AESGCM', false], ['-cipher AES256-SHA256', 'AES256-SHA256', true]];
    for (var i = 0; i < cases.length; i++) {
        var server = TlsFixture.server('rsa', '-www -tls1_2 ' + cases[i][0]);
        var s = new Socket('ssl');
        if (cases[i][1]) s.sslCiphers = cases[i][1];
        var message = failureOf(function () { s.connect('localhost', server.port); });
        assertEqual(message === 'no failure', cases[i][2], cases[i][0] + ', sslCiphers ' + cases[i][1] + ': ' + message);
        s.close();
    }
});

test('TLS client: the trusted certificates are read again when their file changes', function () {
    TlsFixture.setUp();
    var trusted = TlsFixture.path('trusted.pem');
    File.put(trusted, File.get(TlsFixture.path('foreign.pem')));
    System.setEnv('SSL_CERT_FILE', trusted);
    try {
        var verdicts = [];
        for (var i = 0; i < 2; i++) {
            var server = TlsFixture.server('localhost', '-www');
            var s = new Socket('ssl');
            verdicts.push(failureOf(function () { s.connect('localhost', server.port); }));
            s.close();
            File.put(trusted, File.get(TlsFixture.path('foreign.pem')) + File.get(TlsFixture.path('ca.pem')));
        }
        assertTrue(/SSL connect error/.test(verdicts[0]), 'the issuer not trusted yet: ' + verdicts[0]);
        assertEqual(verdicts[1], 'no failure', 'trusted once the file holds it');
    } finally {
        System.setEnv('SSL_CERT_FILE', TlsFixture.path('ca.pem'));
    }
});

test('setSockTLS: a connected tcp socket becomes a verified TLS client', function () {
    var server = TlsFixture.server('localhost', '-www');
    var s = new Socket('tcp');
    s.connect('localhost', server.port);
    s.setSockTLS();
    assertEqual(s.type, 'ssl', 'type');
    assertEqual(s.ssl, '/O=Tarvo-Test/CN=localhost', 'subject');
    assertTrue(/^HTTP\/1\.0 200 ok/.test(TlsFixture.get(s)), 'answer over TLS');
    s.close();
    assertEqual(failureOf(function () { s.setSockTLS(); }), 'Socket.setSockTLS: Socket not initialized', 'closed');
});

test('setSockTLS: a refused upgrade keeps the socket plain and open', function () {
    var server = TlsFixture.server('stranger');
    var s = new Socket('tcp');
    s.connect('localhost', server.port);
    var message = failureOf(function () { s.setSockTLS({ sslCiphers: 'DEFAULT', sslMethod: 2 }); });
    assertTrue(/^Socket\.setSockTLS: SSL connect error '.*' on 'localhost'$/.test(message), message);
    assertEqual([s.type, s.sslCiphers, s.sslMethod].join(), 'tcp,DEFAULT,2', 'options shown, type kept');
    assertEqual(typeof s.peer, 'number', 'still open');
    s.setTimeout(1);
    s.close();
});
