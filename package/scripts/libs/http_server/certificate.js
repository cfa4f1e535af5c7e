// HttpServer's "ssl" mode: a key and a self-signed certificate when none exist.
// A part of http_server.js (see attachPart).

(function () {
    var Certificate = {
        VALID_BEFORE: 86400,
        VALID_AFTER: 157680000,
        SHA512: 5,

        // Closed to its owner before the key goes in, and whole or not at all.
        writeKey: function (path, key) {
            if (!File.put(path, key, parseInt('600', 8))) throw 'Unable to write the key ' + path;
        },

        // The names the agent is reached by on this computer.
        altNames: function () {
            var names = ['DNS:localhost', 'IP:127.0.0.1', 'IP:::1'];
            if (Socket.hostName && Socket.hostName != 'localhost') names.unshift('DNS:' + Socket.hostName);
            return names.join(',');
        },

        // A certificate made by an earlier version: self-signed with our names
        // and without the alternative names. One the user put there is kept.
        isOutdated: function (srvCfg) {
            var info = Socket.getX509Info(File.get(srvCfg.cert) || '');
            var ours = S('/CN={0}/O={1}/OU={2}', Socket.hostName, srvCfg.org, srvCfg.orgUnit);
            return !!info && info.subject === ours && info.issuer === ours && info.altNames !== this.altNames();
        },

        ensure: function (srvCfg) {
            if (File.status(srvCfg.cert)) {
                if (!this.isOutdated(srvCfg)) return;
                $log('HttpServer', 'Replace the SSL certificate on {cert}: it lacks the names {names}', { cert: srvCfg.cert, names: this.altNames() });
            }
            if (!File.status(srvCfg.key)) {
                try {
                    this.writeKey(srvCfg.key, Socket.createSSLKey({ type: 'rsa' }).privateKey);
                } catch (error) {
                    $log('HttpServer', 'Error: Unable to create certificate key on {key}:\n{error}\n', { key: srvCfg.key, error: error });
                }
            }
            if (!File.status(srvCfg.key)) {
                $log('HttpServer', 'Error: Unable to create SSL certificate. Private key {key} missing', srvCfg);
                return;
            }
            var now = Math.floor(Date.now() / 1000);
            var certDescriptor = {
                keyFile: srvCfg.key, outputFile: srvCfg.cert, CN: Socket.hostName, O: srvCfg.org, OU: srvCfg.orgUnit,
                serial: now, notBefore: -this.VALID_BEFORE, notAfter: this.VALID_AFTER, hash: this.SHA512, altNames: this.altNames()
            };
            try {
                Socket.createSSLCertificate(certDescriptor);
                $log('HttpServer', 'Create SSL certificate on {cert}:\n{certDescriptor:1}\n', { cert: srvCfg.cert, certDescriptor: certDescriptor });
            } catch (error) {
                $log('HttpServer', 'Error: Unable to create SSL certificate on {cert}:\n{error}\n', { cert: srvCfg.cert, error: error });
            }
        }
    };

    return { Certificate: Certificate };
})
