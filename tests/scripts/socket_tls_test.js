// Socket TLS against the openssl command line's server and client, with a
// test CA as the only trusted certificate.
include('tests/foundation.js');
include('tests/tls_fixture.js');

function failureOf(body) {
    try {
        body();
    } catch (e) {
        return e.message;
    }
    return 'no failure';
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

test('TLS client: a wrong host or an untrusted certificate is refused and the socket closed', function () {
    var cases = [['elsewhere', 'a certificate for another name'], ['stranger', 'a certificate of a foreign CA']];
    for (var i = 0; i < cases.length; i++) {
        var server = TlsFixture.server(cases[i][0]);
        var s = new Socket('ssl');
        var message = failureOf(function () { s.connect('localhost', server.port); });
        assertTrue(/^Socket\.connect: SSL connect error '.*certificate verify failed' on 'localhost'$/.test(message),
            cases[i][1] + ': ' + message);
        assertEqual(failureOf(function () { s.send('x'); }), 'Socket.send: Socket not initialized', cases[i][1] + ': closed');
        assertEqual(s.ssl, undefined, cases[i][1] + ': no peer subject');
    }
});

test('TLS client: an unknown cipher list fails the context, a bad client key its loading', function () {
    TlsFixture.setUp();
    var port = freeLoopbackPort();
    var s = new Socket('ssl');
    s.sslCiphers = 'NOPE';
    assertEqual(failureOf(function () { s.connect('localhost', port); }),
        "Socket.connect: Unable to create SSL context on 'localhost'");
    s = new Socket('ssl');
    s.cert = TlsFixture.path('localhost.pem');
    s.key = TlsFixture.path('elsewhere.key');
    assertEqual(failureOf(function () { s.connect('localhost', port); }),
        "Socket.connect: Unable to load client SSL certificate '" + s.cert + "' or key '" + s.key + "'");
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
    assertEqual(failureOf(function () { s.bind('127.0.0.1', port); }),
        "Socket.bind: Unable to load SSL certificates 'undefined' or key 'undefined'");
    assertEqual(failureOf(function () { s.bind('127.0.0.1', port); }), 'Socket.bind: Not initialized');
    s = new Socket('ssl');
    s.cert = TlsFixture.path('localhost.pem');
    s.key = TlsFixture.path('stranger.key');
    assertEqual(failureOf(function () { s.bind('127.0.0.1', port); }),
        "Socket.bind: Unable to load SSL certificates '" + s.cert + "' or key '" + s.key + "'");
});

function tlsListener() {
    TlsFixture.setUp();
    var listener = new Socket('ssl');
    listener.cert = TlsFixture.path('localhost.pem');
    listener.key = TlsFixture.path('localhost.key');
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

test('TLS server: a client that sends nothing releases accept within 10 s', function () {
    var listener = tlsListener();
    var client = new Socket('tcp');
    client.connect('127.0.0.1', listener.port);
    var start = new Date().getTime();
    var connection = listener.accept();
    var waited = new Date().getTime() - start;
    assertTrue(waited >= 9000 && waited < 12000, 'accept returned after ' + waited + ' ms');
    assertEqual(connection.recv(), '', 'no data');
    connection.close();
    client.close();
    listener.close();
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
