// TLS peers for the tests: a test CA trusted through SSL_CERT_FILE, leaf
// certificates made by the openssl command line, and openssl s_server and
// s_client started on loopback ports.
var TlsFixture = {
    DIR: 'data/tls',
    ready: false,

    // The openssl command line; its output, failing the test on a non-zero exit.
    openssl: function (args) {
        var result = System.exec('/usr/bin/openssl ' + args, '', 1);
        if (!result || result.returnValue !== 0)
            throw new Error('openssl ' + args + ' failed: ' + (result ? result.stderr : 'not started'));
        return String(result.stdout);
    },

    path: function (name) {
        return TlsFixture.DIR + '/' + name;
    },

    // A key (P-256, or what newKey says) and a certificate for the alt
    // names, signed by the named CA.
    leaf: function (name, ca, altNames, newKey) {
        var f = TlsFixture.path;
        File.put(f(name + '.ext'), 'subjectAltName=' + altNames + '\n');
        TlsFixture.openssl('req -newkey ' + (newKey || 'ec -pkeyopt ec_paramgen_curve:prime256v1') + ' -nodes -keyout ' + f(name + '.key') +
            ' -out ' + f(name + '.csr') + ' -subj /O=Tarvo-Test/CN=' + name);
        TlsFixture.openssl('x509 -req -in ' + f(name + '.csr') + ' -CA ' + f(ca + '.pem') + ' -CAkey ' + f(ca + '.key') +
            ' -set_serial 2 -days 2 -out ' + f(name + '.pem') + ' -extfile ' + f(name + '.ext'));
    },

    // A leaf of the CA "ca" that expired in 2020.
    expiredLeaf: function (name, altNames) {
        var f = TlsFixture.path;
        File.put(f('index.txt'), '');
        File.put(f('serial'), '10\n');
        File.put(f('ca.cnf'), '[ca]\ndefault_ca = test\n[test]\ndatabase = ' + f('index.txt') + '\nnew_certs_dir = ' +
            TlsFixture.DIR + '\nserial = ' + f('serial') + '\ndefault_md = sha256\npolicy = any\n[any]\ncommonName = supplied\n');
        File.put(f(name + '.ext'), 'subjectAltName=' + altNames + '\n');
        TlsFixture.openssl('req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ' + f(name + '.key') +
            ' -out ' + f(name + '.csr') + ' -subj /CN=' + name);
        TlsFixture.openssl('ca -batch -notext -config ' + f('ca.cnf') + ' -cert ' + f('ca.pem') + ' -keyfile ' + f('ca.key') +
            ' -in ' + f(name + '.csr') + ' -out ' + f(name + '.pem') + ' -startdate 20200101000000Z -enddate 20200102000000Z' +
            ' -extfile ' + f(name + '.ext'));
    },

    authority: function (name) {
        var f = TlsFixture.path;
        TlsFixture.openssl('req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ' + f(name + '.key') +
            ' -out ' + f(name + '.pem') + ' -days 2 -subj /CN=' + name);
    },

    // Made once per process: "ca" is trusted, "foreign" is not.
    setUp: function () {
        if (TlsFixture.ready) return;
        File.createPath(TlsFixture.DIR);
        TlsFixture.authority('ca');
        TlsFixture.authority('foreign');
        TlsFixture.leaf('localhost', 'ca', 'DNS:localhost,IP:127.0.0.1');
        TlsFixture.leaf('elsewhere', 'ca', 'DNS:elsewhere.example');
        TlsFixture.leaf('stranger', 'foreign', 'DNS:localhost,IP:127.0.0.1');
        TlsFixture.expiredLeaf('expired', 'DNS:localhost,IP:127.0.0.1');
        TlsFixture.leaf('rsa', 'ca', 'DNS:localhost,IP:127.0.0.1', 'rsa:2048');
        System.setEnv('SSL_CERT_FILE', TlsFixture.path('ca.pem'));
        TlsFixture.ready = true;
    },

    // A shell line run in the background, its output in the returned log file.
    background: function (line, logName) {
        var log = TlsFixture.path(logName);
        File.put(log, '');
        // Every process of the line writes to the log, so none holds the test's output open.
        System.exec('/bin/sh -c "exec > ' + log + ' 2>&1; ' + line + '"', '', 0);
        return log;
    },

    // s_server for one connection with the named leaf; its port and log
    // once it listens. options: extra s_server switches (-www, -WWW).
    server: function (leafName, options) {
        TlsFixture.setUp();
        var port = freeLoopbackPort(), f = TlsFixture.path;
        // Its standard input stays open: at its end s_server would drop the connection.
        var log = TlsFixture.background('sleep 30 | timeout 30 /usr/bin/openssl s_server -4 -accept 127.0.0.1:' + port +
            ' -cert ' + f(leafName + '.pem') + ' -key ' + f(leafName + '.key') + ' -naccept 1 ' + (options || ''),
            'server_' + port + '.log');
        TlsFixture.waitFor(log, /ACCEPT/);
        return { port: port, log: log };
    },

    // s_client to a local port, sending text and then closing; options:
    // extra s_client switches (-cipher, -tls1_3).
    client: function (port, text, options) {
        return TlsFixture.background('echo ' + text + ' | timeout 20 /usr/bin/openssl s_client -brief -connect 127.0.0.1:' +
            port + ' -servername localhost -verify_return_error ' + (options || ''), 'client_' + port + '.log');
    },

    // Waits up to 10 s for the log to match.
    waitFor: function (log, pattern) {
        for (var i = 0; i < 200; i++) {
            if (pattern.test(File.get(log))) return File.get(log);
            System.sleep(50);
        }
        throw new Error(log + ' never matched ' + pattern + ': ' + File.get(log));
    },

    // A plain-text GET on a connected socket and everything it answers.
    get: function (socket) {
        socket.setTimeout(5);
        socket.send('GET / HTTP/1.0\r\n\r\n');
        var answer = '', part;
        while ((part = socket.recv()) !== '') answer += part;
        return answer;
    }
};
