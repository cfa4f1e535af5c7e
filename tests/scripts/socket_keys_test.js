// Keys, certificates, RSA and CMS, every result read back by the openssl
// command line rather than by the code that wrote it.
include('tests/foundation.js');
include('tests/tls_fixture.js');

var Keys = {
    // The text written to a file of the fixture's folder, and its path.
    file: function (name, text) {
        var path = TlsFixture.path(name);
        File.put(path, text);
        return path;
    },

    // openssl's exit code, for checks that answer through it.
    exitOf: function (args) {
        var result = System.exec('/usr/bin/openssl ' + args, '', 1);
        return result ? result.returnValue : -1;
    },

    rsa: null,
    // One RSA key for the file: its descriptor and its key file.
    rsaKey: function () {
        if (!Keys.rsa) {
            TlsFixture.setUp();
            Keys.rsa = Socket.createSSLKey({ type: 'rsa' });
            Keys.rsa.keyFile = Keys.file('rsa.key', Keys.rsa.privateKey);
        }
        return Keys.rsa;
    },

    // "Dec 15 03:50:00 2026 GMT" as milliseconds.
    openSslDate: function (text) {
        var w = text.replace(/\s+/g, ' ').split(' ');
        var month = 'JanFebMarAprMayJunJulAugSepOctNovDec'.indexOf(w[0]) / 3;
        var t = w[2].split(':');
        return Date.UTC(Number(w[3]), month, Number(w[1]), Number(t[0]), Number(t[1]), Number(t[2]));
    }
};

test('createSSLKey: EC and RSA keys that openssl accepts; an unknown type makes nothing', function () {
    TlsFixture.setUp();
    var ec = Socket.createSSLKey({});
    assertEqual(Object.keys(ec).join(), 'privateKey,publicKey,ecParams', 'EC results');
    assertTrue(/BEGIN PRIVATE KEY/.test(ec.privateKey), 'PKCS#8');
    assertTrue(/Key is valid/.test(TlsFixture.openssl('pkey -check -noout -in ' + Keys.file('ec.key', ec.privateKey))), 'EC key');
    assertTrue(/ASN1 OID: prime256v1/.test(TlsFixture.openssl('pkey -pubin -text -noout -in ' + Keys.file('ec.pub', ec.publicKey))), 'EC public key');
    TlsFixture.openssl('ecparam -check -noout -in ' + Keys.file('ec.params', ec.ecParams));
    var rsa = Keys.rsaKey();
    assertEqual(Object.keys(Socket.createSSLKey({ type: 'rsa' })).join(), 'type,privateKey,publicKey', 'RSA results');
    assertTrue(/Private-Key: \(2048 bit/.test(TlsFixture.openssl('pkey -text -noout -in ' + rsa.keyFile)), '2048 bits');
    assertEqual(Object.keys(Socket.createSSLKey({ type: 'RSA' })).join(), 'type', 'upper case makes nothing');
});

test('createSSLCertificate: a version-1 self-signed certificate as openssl reads it', function () {
    var key = Keys.rsaKey(), out = TlsFixture.path('self.pem'), now = new Date().getTime();
    var pem = Socket.createSSLCertificate({ keyFile: key.keyFile, outputFile: out, CN: 'tarvo.test', O: 'Tavex',
        serial: 1234567, notBefore: -86400, hash: 5 });
    assertEqual(File.get(out), pem, 'the file holds the returned text');
    var text = TlsFixture.openssl('x509 -noout -text -in ' + out);
    assertTrue(/Version: 1 \(0x0\)/.test(text), 'version 1');
    assertTrue(/Signature Algorithm: sha512WithRSAEncryption/.test(text), 'SHA-512');
    assertTrue(!/X509v3/.test(text), 'no extension');
    assertTrue(/Subject: CN = tarvo.test, O = Tavex, OU = undefined\n/.test(text), 'subject: ' + text);
    assertTrue(/Issuer: CN = tarvo.test, O = Tavex, OU = undefined\n/.test(text), 'issuer');
    assertEqual(TlsFixture.openssl('x509 -noout -serial -in ' + out), 'serial=12D687\n', 'serial');
    var notBefore = Keys.openSslDate(/Not Before: (.*)/.exec(text)[1]);
    var notAfter = Keys.openSslDate(/Not After : (.*)/.exec(text)[1]);
    assertTrue(Math.abs(notBefore - (now - 86400000)) < 5000, 'one day back');
    assertTrue(Math.abs(notAfter - (now + 364 * 86400000)) < 5000, '364 days on');
    TlsFixture.openssl('verify -check_ss_sig -partial_chain -CAfile ' + out + ' ' + out);
    var info = Socket.getX509Info(pem);
    assertEqual(info.hash, parseInt(TlsFixture.openssl('x509 -noout -subject_hash -in ' + out), 16), 'subject hash');
    assertEqual(info.subject, '/CN=tarvo.test/O=Tavex/OU=undefined', 'one-line subject');
    assertEqual(info.issuer, info.subject, 'self-signed');
});

test('createSSLCertificate: with altNames, a version-3 server certificate that verifies for each name', function () {
    var key = Keys.rsaKey(), out = TlsFixture.path('named.pem');
    var pem = Socket.createSSLCertificate({ keyFile: key.keyFile, outputFile: out, CN: 'tarvo.test', O: 'Tavex', OU: 'Tavex CA',
        serial: 7, notBefore: -86400, notAfter: 86400, hash: 5, altNames: 'DNS:tarvo.test,DNS:localhost,IP:127.0.0.1,IP:::1' });
    var text = TlsFixture.openssl('x509 -noout -text -in ' + out);
    assertTrue(/Version: 3 \(0x2\)/.test(text), 'version 3');
    assertTrue(/DNS:tarvo.test, DNS:localhost, IP Address:127.0.0.1, IP Address:0:0:0:0:0:0:0:1/.test(text), 'names: ' + text);
    assertTrue(/TLS Web Server Authentication/.test(text) && /CA:FALSE/.test(text), 'a server certificate');
    var checks = ['-verify_hostname tarvo.test', '-verify_hostname localhost', '-verify_ip 127.0.0.1', '-verify_ip ::1'];
    for (var i = 0; i < checks.length; i++)
        assertEqual(Keys.exitOf('verify -CAfile ' + out + ' ' + checks[i] + ' ' + out), 0, checks[i]);
    assertTrue(Keys.exitOf('verify -CAfile ' + out + ' -verify_hostname elsewhere.test ' + out) != 0, 'another name fails');
    assertEqual(Socket.getX509Info(pem).altNames, 'DNS:tarvo.test,DNS:localhost,IP:127.0.0.1,IP:::1', 'the names read back');
    assertEqual(Socket.getX509Info(File.get(TlsFixture.path('self.pem'))).altNames, '', 'none on a version-1 certificate');
    assertThrows(function () { Socket.createSSLCertificate({ keyFile: key.keyFile, CN: 'x', altNames: 'nonsense' }); },
        function (e) { return /^createSSLCertificate: Invalid subject alternative names 'nonsense'/.test(e.message); }, 'bad names');
});

test('createSSLCertificate: the subject key identifier is the one openssl gives each key', function () {
    TlsFixture.setUp();
    var identifierOf = function (pemPath) {
        return TlsFixture.openssl('x509 -noout -ext subjectKeyIdentifier -in ' + pemPath).replace(/^[^\n]*\n\s*/, '').trim();
    };
    var identifiers = [];
    for (var i = 0; i < 2; i++) {
        var keyFile = Keys.file('ski' + i + '.key', Socket.createSSLKey({}).privateKey), out = TlsFixture.path('ski' + i + '.pem');
        Socket.createSSLCertificate({ keyFile: keyFile, outputFile: out, CN: 'tarvo.test', serial: i, altNames: 'DNS:tarvo.test' });
        var reference = TlsFixture.path('ski' + i + '.req.pem');
        TlsFixture.openssl('req -x509 -new -key ' + keyFile + ' -subj /CN=x -days 1 -out ' + reference);
        identifiers.push(identifierOf(out));
        assertEqual(identifiers[i], identifierOf(reference), 'key ' + i);
    }
    assertTrue(identifiers[0] != identifiers[1], 'two keys, two identifiers: ' + identifiers);
    assertTrue(identifiers[0].indexOf('DA:39:A3:EE') != 0, 'not the hash of nothing');
});

test('createSSLCertificate: digests by number, and failures naming the function', function () {
    var key = Keys.rsaKey();
    var digests = [[1, 'sha1'], [3, 'sha256'], [4, 'sha384'], [7, 'sha256']];
    for (var i = 0; i < digests.length; i++) {
        var path = Keys.file('digest.pem', Socket.createSSLCertificate({ keyFile: key.keyFile, CN: 'x', hash: digests[i][0] }));
        assertTrue(new RegExp('Signature Algorithm: ' + digests[i][1] + 'WithRSAEncryption')
            .test(TlsFixture.openssl('x509 -noout -text -in ' + path)), 'hash ' + digests[i][0]);
    }
    var missing = TlsFixture.path('none/missing.key');
    assertThrows(function () { Socket.createSSLCertificate({ keyFile: missing }); },
        function (e) { return e.message == "createSSLCertificate: Unable to open file '" + missing + "'"; }, 'missing key file');
    var noKey = Keys.file('no.key', 'no key here');
    assertThrows(function () { Socket.createSSLCertificate({ keyFile: noKey }); },
        function (e) { return /^createSSLCertificate: No private key in /.test(e.message); }, 'unreadable key');
    var encrypted = TlsFixture.path('encrypted.key');
    TlsFixture.openssl('pkey -in ' + key.keyFile + ' -aes128 -passout pass:secret -out ' + encrypted);
    assertThrows(function () { Socket.createSSLCertificate({ keyFile: encrypted }); },
        function (e) { return /^createSSLCertificate: No private key in /.test(e.message); }, 'an encrypted key never prompts');
    assertEqual(Socket.getX509Info('no certificate'), undefined, 'no PEM certificate');
});

test('cryptoRSA: public and private directions, undone by openssl', function () {
    var key = Keys.rsaKey(), pub = Keys.file('rsa.pub', key.publicKey);
    var sealed = Socket.cryptoRSA({ action: 'Encrypt', data: 'secret\u00ff', publicKey: key.publicKey }).encryptedData;
    assertEqual(sealed.length, 256, 'one 2048-bit block');
    var path = Keys.file('sealed.bin', sealed);
    assertEqual(TlsFixture.openssl('pkeyutl -decrypt -inkey ' + key.keyFile + ' -in ' + path), 'secret\u00ff', 'openssl decrypts');
    assertEqual(Socket.cryptoRSA({ action: 'decrypt', data: sealed, privateKey: key.privateKey }).decryptedData,
        'secret\u00ff', 'round trip');
    var signed = Socket.cryptoRSA({ action: 'encrypt', data: 'digest', privateKey: key.privateKey }).encryptedData;
    path = Keys.file('signed.bin', signed);
    assertEqual(TlsFixture.openssl('pkeyutl -verifyrecover -pubin -inkey ' + pub + ' -in ' + path), 'digest', 'openssl recovers');
    assertThrows(function () {
        Socket.cryptoRSA({ action: 'encrypt', data: new Array(247).join('x'), publicKey: key.publicKey });
    }, function (e) { return /^ERROR: RSA_encrypt: /.test(e.message); }, '246 bytes are too many');
    assertThrows(function () { Socket.cryptoRSA({ action: 'sign', data: 'x', publicKey: key.publicKey }); },
        function (e) { return e.message == "cryptoRSA: unknown action 'sign'"; }, 'unknown action');
});

test('cryptoCMSVerify: attached and detached data signed by openssl; a foreign CA refused', function () {
    TlsFixture.setUp();
    var f = TlsFixture.path, content = Keys.file('content.txt', 'signed words\n');
    var sign = 'cms -sign -in ' + content + ' -signer ' + f('localhost.pem') + ' -inkey ' + f('localhost.key');
    TlsFixture.openssl(sign + ' -binary -nodetach -outform PEM -out ' + f('attached.pem'));
    // Detached content is checked in its canonical text form (CR LF), as signers send it.
    TlsFixture.openssl(sign + ' -outform DER -out ' + f('detached.der'));
    var ca = File.get(f('ca.pem'));
    var attached = { caCert: ca, signIn: File.get(f('attached.pem')), inFormat: 'pem' };
    Socket.cryptoCMSVerify(attached);
    assertEqual([attached.verify, attached.out, attached.certChain.length].join('|'), 'true|signed words\n|0', 'attached');
    var detached = { caCert: ca, signIn: File.get(f('detached.der')), content: 'signed words\n' };
    Socket.cryptoCMSVerify(detached);
    assertEqual([detached.verify, detached.out].join('|'), 'true|signed words\r\n', 'detached');
    var foreign = { caCert: File.get(f('foreign.pem')), signIn: attached.signIn, inFormat: 'PEM' };
    Socket.cryptoCMSVerify(foreign);
    assertEqual([foreign.verify, foreign.certChain.length].join(), 'false,0', 'foreign CA');
    assertTrue(/certificate verify error/.test(foreign.verifyError), foreign.verifyError);
    assertThrows(function () { Socket.cryptoCMSVerify({ caCert: ca, signIn: 'garbage', inFormat: 'PEM' }); },
        function (e) { return /^ERROR: CMS_Verify: /.test(e.message); }, 'no signed data');
});
