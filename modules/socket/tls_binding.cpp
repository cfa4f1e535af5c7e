// The script side of TLS: the properties a set-up reads and defines, the
// messages of its failures, and setSockTLS.
#include "socket_module.h"

namespace socket_module {

namespace {

// The options setSockTLS took, shown on the socket as connect reads them.
void defineTakenOptions(HostContext *cx, HostValue self, HostValue options, const TlsCredentials &credentials) {
    // Set on this path only when both values were strings, so a lone cert or key defines neither
    // property.
    if (credentials.given) {
        defineReadOnly(cx, self, "cert", api->readProperty(cx, options, "cert"));
        defineReadOnly(cx, self, "key", api->readProperty(cx, options, "key"));
    }
    HostValue ciphers = api->readProperty(cx, options, "sslCiphers");
    // Same type tests as in readTlsProperties, so the socket shows just the values the record
    // took.
    if (host::isString(cx, ciphers)) defineReadOnly(cx, self, "sslCiphers", ciphers);
    HostValue method = api->readProperty(cx, options, "sslMethod");
    if (host::isNumber(cx, method)) defineReadOnly(cx, self, "sslMethod", method);
}

}  // namespace

// Returns the certificate pair but writes ciphers and method straight into the record, where
// createContext picks them up. A value of another type leaves the record's earlier setting in
// force.
TlsCredentials readTlsProperties(HostContext *cx, HostValue obj, SocketRecord &record, bool keyAsText) {
    TlsCredentials credentials;
    HostValue cert = api->readProperty(cx, obj, "cert");
    HostValue key = api->readProperty(cx, obj, "key");
    // With keyAsText the pair counts as given whatever its types, so a set-up tries to load it and
    // fails instead of going on without a certificate.
    if (keyAsText || (host::isString(cx, cert) && host::isString(cx, key))) {
        credentials.given = true;
        credentials.cert = host::utf8Of(cx, cert);
        credentials.key = host::utf8Of(cx, key);
    }
    HostValue ciphers = api->readProperty(cx, obj, "sslCiphers");
    if (host::isString(cx, ciphers)) record.sslCiphers = api->valueToBytes(cx, ciphers);
    HostValue method = api->readProperty(cx, obj, "sslMethod");
    // methodOf later maps the number: 1 selects the server method, 2 the client method, and
    // another value such as 7 the general one.
    if (host::isNumber(cx, method)) record.sslMethod = host::toInt32(api->valueToNumber(cx, method));
    return credentials;
}

void reportTlsFailure(HostContext *cx, const char *method, const TlsOutcome &outcome, const std::string &host,
                      const TlsCredentials &credentials) {
    const char *name = host.c_str(), *error = outcome.libraryError.c_str();
    const char *cert = credentials.cert.c_str(), *key = credentials.key.c_str();
    // The enum's numeric value goes out as the error code, so reordering TlsFailure would change
    // the codes reported.
    const int code = static_cast<int>(outcome.failure);
    switch (outcome.failure) {
    case TlsFailure::none:
        break;
    // Covers more than the context itself: libssl not found, an unseeded generator, a refused
    // cipher list or no trust store end here too.
    case TlsFailure::context:
        host::reportErrorWithCode(cx, code, "%s: Unable to create SSL context on '%s'", method, name);
        break;
    case TlsFailure::serverCredentials:
        host::reportErrorWithCode(cx, code, "%s: Unable to load SSL certificates '%s' or key '%s'", method, cert, key);
        break;
    case TlsFailure::clientCredentials:
        host::reportErrorWithCode(cx, code, "%s: Unable to load client SSL certificate '%s' or key '%s'", method, cert,
                                  key);
        break;
    case TlsFailure::session:
        host::reportErrorWithCode(cx, code, "%s: Unable to open SSL socket on '%s'", method, name);
        break;
    // Reached before any handshake byte is sent, also when the peer name is empty.
    case TlsFailure::attach:
        host::reportErrorWithCode(cx, code, "%s: SSL set peer error '%s' on '%s'", method, error, name);
        break;
    case TlsFailure::handshake:
        host::reportErrorWithCode(cx, code, "%s: SSL connect error '%s' on '%s'", method, error, name);
        break;
    case TlsFailure::peerCertificate:
        host::reportErrorWithCode(cx, code, "%s: SSL read certificate error '%s' on '%s'", method, error, name);
        break;
    }
}

// The subject arrives cut to at most 255 characters, as exportPeerCertificate writes it into a
// buffer of kSubjectBuffer bytes.
void definePeerCertificate(HostContext *cx, HostValue self, const TlsOutcome &outcome) {
    defineReadOnly(cx, self, "ssl", api->makeStringN(cx, outcome.peerSubject.data(), outcome.peerSubject.size()));
    if (!outcome.peerPem.empty())
        defineReadOnly(cx, self, "sslBIO", api->makeStringN(cx, outcome.peerPem.data(), outcome.peerPem.size()));
}

// socket.setSockTLS([{cert, key, sslCiphers, sslMethod}]): a client upgrade
// of a connected socket; a failure leaves it a plain, open socket.
int socket_setSockTLS(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *) {
    SocketRecord *record = recordOf(cx, self);
    if (!record) return fail(cx, "Socket.setSockTLS: Socket not initialized");
    // Keeps the descriptor's number from being reused during the handshake: while another hold
    // stands as well, refs is 2 and closeSocket only shuts the socket down, leaving the close to
    // the last hold.
    SocketUse use(*record);
    if (use.fd() < 0) return fail(cx, "Socket.setSockTLS: Socket not initialized");
    TlsCredentials credentials;
    // Without options, credentials.given stays false and the record's present ciphers and method
    // apply.
    if (argc > 0 && !host::isUndefined(cx, argv[0])) {
        credentials = readTlsProperties(cx, argv[0], *record, false);
        defineTakenOptions(cx, self, argv[0], credentials);
    }
    // An accepted connection has no host text: its peer's address stands in.
    std::string peerName = record->host.empty() ? record->ip : record->host;
    TlsOutcome outcome;
    {
        // No engine call may be made inside this block, which is why the options and the peer name
        // were copied into C++ strings first.
        HostUnlocked unlocked(api, cx);
        outcome = tlsPrepareClient(*record, credentials);
        // Needs the session tlsPrepareClient has just made. The deadline 0 means no time limit:
        // SSL_connect blocks and is repeated after a signal.
        if (outcome.failure == TlsFailure::none) outcome = tlsHandshakeClient(*record, use.fd(), peerName, 0);
    }
    // The engine is held again here, so errors can be raised. A plain socket's type is still
    // unchanged, so tlsCloseNotify passes over any session left on the record.
    if (outcome.failure != TlsFailure::none) {
        reportTlsFailure(cx, "Socket.setSockTLS", outcome, record->host, credentials);
        return 0;
    }
    definePeerCertificate(cx, self, outcome);
    // Changed only after a verified handshake; from here on closeSocket can send a close
    // notification.
    record->type = kTypeSsl;
    defineReadOnly(cx, self, "type", host::makeUtf8(cx, "ssl"));
    return 1;
}

}  // namespace socket_module
