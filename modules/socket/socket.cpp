// The Socket class: construction, stream connections (connect, bind,
// accept), time-outs, close, collection and the class tables.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <strings.h>

#include "platform/net/net.h"
#include "socket_module.h"

namespace socket_module {

// Gives scripts their sockets as objects, each backed by a SocketRecord kept in the object's
// private slot. A native fetches the record, holds it with a SocketUse for the length of the call,
// turns its arguments into C++ values, and does the blocking network and TLS work with the request
// suspended. Failures of that work are reported once the request is resumed, which is why the
// steps hand back a StepFailure or TlsOutcome instead of reporting. A failed connect or bind also
// closes the socket. registerSocket must run first, since the natives reach the engine through
// api.
const HostApi *api;

namespace {

// Room for a few hundred clients that connect at the same moment: a full
// queue drops their SYNs, and each retransmit costs a client a second.
const int kListenBacklog = 1024;

// Case is ignored, so "SSL" and "ssl" are the same type. An unknown name gives kTypeNone, which
// the constructor turns into an error before it opens a descriptor.
uint32_t typeNamed(const char *name) {
    if (strcasecmp(name, "tcp") == 0) return kTypeTcp;
    if (strcasecmp(name, "ssl") == 0) return kTypeSsl;
    if (strcasecmp(name, "udp") == 0) return kTypeUdp;
    return kTypeNone;
}

// Socket(type)
int socket_constructor(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *) {
    if (argc < 1) return fail(cx, "Native function format error: Socket(<type>)");
    defineReadOnly(cx, self, "type", argv[0]);
    uint32_t type = typeNamed(api->valueToBytes(cx, argv[0]));
    if (type == kTypeNone) return fail(cx, "Socket: Unable to create socket");
    // "tcp" and "ssl" open the same kind of socket; the TLS context of an "ssl" one is prepared
    // later, by connect or bind.
    int fd = net::openSocket(type != kTypeUdp);
    // The net calls give a negated errno on failure: a result of -13 is reported with code 13.
    if (fd < 0) return failWithCode(cx, -fd, "Socket: Unable to create socket");
    SocketRecord *record = new SocketRecord;
    record->type = type;
    record->fd = fd;
    // Until the private slot is set nothing else owns the record. The finalizer could not find it,
    // so a failure has to close the descriptor and free the record here.
    if (!api->JS_SetPrivate(cx, self, record)) {
        net::closeSocket(fd);
        delete record;
        return fail(cx, "Socket: Unable to create socket");
    }
    defineReadOnly(cx, self, "peer", api->makeNumber(cx, fd));
    return 1;
}

// A failed plain step of connect or bind: its message, a format of the
// host (and port), and its code.
struct StepFailure {
    // Null marks success; callers test this and read code only when it is set. The text is used as
    // a format, so a new message must fit the arguments its caller passes: connect gives the host
    // alone, bind the host and the port.
    const char *message = nullptr;
    int code = 0;
};

// The connection of connect, with the TLS steps of an "ssl" socket (tls
// not null), all done by deadline (steady-clock milliseconds) when it is
// above 0: a failed plain step, or none. A failed TLS step is in outcome.
StepFailure connectStream(SocketRecord &record, int fd, const TlsCredentials *tls, TlsOutcome *outcome,
                          int64_t deadline) {
    uint32_t address = 0;
    const uint16_t port = static_cast<uint16_t>(record.port);
    if (!resolveBy(record.host.c_str(), &address, deadline))
        return {"Socket.connect: Can't get host by name on '%s'", kHostNotFound};
    // The TLS set-up comes before the connection, so that unusable credentials fail without the
    // server being contacted. The empty result only says that no plain step failed: the caller has
    // to look at outcome as well.
    if (tls && (*outcome = tlsPrepareClient(record, *tls)).failure != TlsFailure::none) return {};
    // The deadline is one fixed moment shared by the steps. With 5 seconds allowed and a lookup
    // that took 2, the connection gets 3000 ms and the handshake what is then left.
    int rc = deadline > 0 ? net::connectWithin(fd, address, port, deadline - steadyMs()) : net::connectTo(fd, address, port);
    if (rc < 0) return {"Socket.connect: connect error on '%s'", -rc};
    record.ip = net::dottedAddress(address);
    if (tls) *outcome = tlsHandshakeClient(record, fd, record.host, deadline);
    return {};
}

// socket.connect(host, port [, seconds]): seconds bound the name lookup,
// the connection and the TLS handshake together.
int socket_connect(HostContext *cx, HostValue self, int, const HostValue *argv, HostValue *) {
    SocketRecord *record = recordOf(cx, self);
    if (!record) return fail(cx, "Socket.connect: Socket not initialized");
    // Taken before any work on the socket: it keeps the descriptor open if another thread closes
    // the socket, and closeSocket below requires it.
    SocketUse use(*record);
    // Copied into the record, so that the connection steps and the error message need nothing more
    // from the engine.
    record->host = api->valueToBytes(cx, argv[0]);
    record->port = host::toInt32(api->valueToNumber(cx, argv[1]));
    defineReadOnly(cx, self, "host", argv[0]);
    defineReadOnly(cx, self, "port", argv[1]);
    bool secure = record->type == kTypeSsl;
    TlsCredentials credentials;
    // Reads script properties, so it has to come before the request is suspended.
    if (secure) credentials = readTlsProperties(cx, self, *record, false);
    int64_t deadline = deadlineOf(cx, argv[2]);
    TlsOutcome tls;
    StepFailure failure;
    bool failed;
    {
        // The block limits the suspension: the request is resumed at its closing brace, before
        // errors are reported or properties defined.
        HostUnlocked unlocked(api, cx);
        failure = connectStream(*record, use.fd(), secure ? &credentials : nullptr, &tls, deadline);
        failed = failure.message || tls.failure != TlsFailure::none;
        // The record stays attached to the object but its socket is gone, so a script needs a new
        // Socket to try again.
        if (failed) closeSocket(*record);
    }
    // At most one of the two failures is set, because connectStream returns at the first step that
    // fails.
    if (failure.message) host::reportErrorWithCode(cx, failure.code, failure.message, record->host.c_str());
    else if (failed) reportTlsFailure(cx, "Socket.connect", tls, record->host, credentials);
    if (failed) return 0;
    if (secure) definePeerCertificate(cx, self, tls);
    defineReadOnly(cx, self, "ip", host::makeUtf8(cx, record->ip));
    return 1;
}

// The address bind takes: any for "*", else the host's first address.
bool bindAddress(const char *host, uint32_t *address) {
    if (std::string(host) == "*") {
        *address = net::kAnyAddress;
        return true;
    }
    // May wait for a name lookup, so it is called with the request suspended.
    return net::resolveHost(host, address);
}

// The binding of bind, after the TLS context of an "ssl" socket (tls not
// null): a failed plain step, or none.
StepFailure bindStream(SocketRecord &record, int fd, const std::string &host, const TlsCredentials *tls,
                       TlsOutcome *outcome, uint32_t *address) {
    // Shared by a failed lookup and a failed bind. An unknown host "nowhere" with port 80 reads
    // "Bind error on 'nowhere:80'" and carries kHostNotFound; a port in use gives the same text
    // with EADDRINUSE.
    const char *bindError = "Socket.bind: Bind error on '%s:%d'";
    // Done first, so that a TLS failure leaves the port untouched.
    if (tls && (*outcome = tlsPrepareServer(record, *tls)).failure != TlsFailure::none) return {};
    if (!bindAddress(host.c_str(), address)) return {bindError, kHostNotFound};
    // Has to precede the bind, which is when the system looks at the option. It lets a restarted
    // server take its port again while old connections linger in TIME_WAIT.
    net::setReuseAddress(fd);
    int rc = net::bindTo(fd, *address, static_cast<uint16_t>(record.port));
    if (rc < 0) return {bindError, -rc};
    // Stream sockets start to listen at once, so a script goes straight from bind to accept.
    // Datagram sockets have no connection queue and skip this.
    if (record.type != kTypeUdp && (rc = net::listenOn(fd, kListenBacklog)) < 0)
        return {"Socket.bind: Listen error on '%s:%d'", -rc};
    return {};
}

// socket.bind(host, port)
int socket_bind(HostContext *cx, HostValue self, int, const HostValue *argv, HostValue *) {
    SocketRecord *record = recordOf(cx, self);
    if (!record) return fail(cx, "Socket.bind: Not initialized");
    SocketUse use(*record);
    // A socket closed earlier, also by a failed connect or bind, still has its record; the
    // descriptor of -1 is what tells.
    if (use.fd() < 0) return fail(cx, "Socket.bind: Not initialized");
    defineReadOnly(cx, self, "host", argv[0]);
    defineReadOnly(cx, self, "port", argv[1]);
    std::string host = api->valueToBytes(cx, argv[0]);
    record->port = host::toInt32(api->valueToNumber(cx, argv[1]));
    bool secure = record->type == kTypeSsl;
    TlsCredentials credentials;
    if (secure) credentials = readTlsProperties(cx, self, *record, true);
    TlsOutcome tls;
    uint32_t address = 0;
    StepFailure failure;
    bool failed;
    {
        HostUnlocked unlocked(api, cx);
        // The host stays in a local string and only the port goes into the record; address comes
        // back for the "ip" property, resolved from a name where one was given.
        failure = bindStream(*record, use.fd(), host, secure ? &credentials : nullptr, &tls, &address);
        failed = failure.message || tls.failure != TlsFailure::none;
        if (failed) closeSocket(*record);
    }
    if (failure.message) host::reportErrorWithCode(cx, failure.code, failure.message, host.c_str(), record->port);
    else if (failed) reportTlsFailure(cx, "Socket.bind", tls, host, credentials);
    if (failed) return 0;
    defineReadOnly(cx, self, "ip", host::makeUtf8(cx, net::dottedAddress(address)));
    return 1;
}

// socket.accept() -> Socket
int socket_accept(HostContext *cx, HostValue self, int, const HostValue *, HostValue *rval) {
    SocketRecord *record = recordOf(cx, self);
    if (!record) return fail(cx, "Socket.accept: Socket not initialized");
    SocketUse use(*record);
    uint32_t peer = 0;
    SocketRecord *accepted = nullptr;
    int client;
    {
        HostUnlocked unlocked(api, cx);
        // A closed socket takes the same path as a failed system call: -EBADF becomes an error
        // with code EBADF below.
        client = use.fd() < 0 ? -EBADF : net::acceptFrom(use.fd(), &peer);
        if (client >= 0) {
            // The connection inherits the listener's type. Building its record needs no engine
            // call, so it can be done while the request is suspended.
            accepted = acceptedRecord(record->type, client, peer);
            // The handshake itself is left to the first use of the connection, so a slow client
            // does not hold up the accept loop.
            if (accepted->type == kTypeSsl) tlsAccept(*record, *accepted);
        }
    }
    // No record was made in this case, so there is nothing to free.
    if (client < 0) return failWithCode(cx, -client, "Socket.accept: Accept error");
    *rval = acceptedSocket(cx, accepted);
    return 1;
}

// socket.setTimeout(seconds): 0 (or less than a second) means none.
int socket_setTimeout(HostContext *cx, HostValue self, int, const HostValue *argv, HostValue *) {
    SocketRecord *record = recordOf(cx, self);
    if (!record) return fail(cx, "Socket.setTimeout: Socket not initialized");
    SocketUse use(*record);
    if (use.fd() < 0) return fail(cx, "Socket.setTimeout: Socket not initialized");
    // Without a value the time-outs in force stay as they are and the "timeout" property is not
    // defined.
    if (host::isUndefined(cx, argv[0])) return 1;
    defineReadOnly(cx, self, "timeout", argv[0]);
    // Whole seconds only: 2.9 becomes 2 and sets 2000 ms, while 0.5 becomes 0 and removes the
    // limit.
    double seconds = std::trunc(api->valueToNumber(cx, argv[0]));
    // NaN, infinite and negative values leave the socket's time-outs alone, though the "timeout"
    // property already shows them.
    if (std::isfinite(seconds) && seconds >= 0) net::setTimeouts(use.fd(), static_cast<int64_t>(seconds) * 1000);
    return 1;
}

// socket.close()
int socket_close(HostContext *cx, HostValue self, int, const HostValue *, HostValue *) {
    SocketRecord *record = recordOf(cx, self);
    // An object without a record is no error here: only its properties are cleared.
    if (record) {
        SocketUse use(*record);
        closeSocket(*record);
    }
    defineReadOnly(cx, self, "host", HOST_NO_VALUE);
    defineReadOnly(cx, self, "peer", HOST_NO_VALUE);
    defineReadOnly(cx, self, "port", HOST_NO_VALUE);
    return 1;
}

// Runs on whichever thread collects: closes, never waits.
void finalizeSocket(HostContext *cx, HostValue self) {
    SocketRecord *record = recordOf(cx, self);
    // Cleared before the release, so that the object never points to a freed record.
    api->JS_SetPrivate(cx, self, nullptr);
    if (!record) return;
    uint32_t count = releaseCollected(record);
    // A count of 1 is the collector's own hold and means the record was freed. With one call still
    // inside the count is 2, and the record is left alone.
    if (count != 1) {
        std::printf("!!! ERROR: Unable to clean socket properly. Someone is handle it or didn't release its "
                    "reference properly. (refCounter=%u)\n",
                    count);
        std::fflush(stdout);
    }
}

// The natives read argv without checking argc, so the numbers of a row must agree with its
// function: connect reads argv[2], an optional argument, and its row says 3 and 2. The null row
// ends the table, as no length is passed to defineClass.
const HostFunctionSpec kSocketMethods[] = {
    {"connect", socket_connect, 3, 2, "Socket.connect(<host>, <port>)"},
    {"bind", socket_bind, 2, 2, "Socket.bind(<host>, <port>)"},
    {"accept", socket_accept, 0, 0, nullptr},
    {"setTimeout", socket_setTimeout, 1, 1, "Socket.setTimeout(<timeout>)"},
    {"setSockMulticastOpt", socket_setSockMulticastOpt, 1, 1, "Socket.setSockMulticastOpt(<options>)"},
    {"setSockTLS", socket_setSockTLS, 1, 0, nullptr},
    {"send", socket_send, 1, 1, "Socket.send(<data>)"},
    {"recv", socket_recv, 1, 0, nullptr},
    {"sendTo", socket_sendTo, 3, 3, "Socket.sendTo(<host/ip>, <port>, <data>)"},
    {"recvFrom", socket_recvFrom, 3, 2, "Socket.recvFrom(<host>, <port>)"},
    {"close", socket_close, 0, 0, nullptr},
    // serving
    {"acceptRequest", socket_acceptRequest, 1, 1, "Socket.acceptRequest(<limits>)"},
    {"getPeerUid", socket_getPeerUid, 0, 0, nullptr},
    {"watchDeparture", socket_watchDeparture, 2, 2, "Socket.watchDeparture(<connection>, <id>)"},
    {"keepAnswer", socket_keepAnswer, 3, 3, "Socket.keepAnswer(<request>, <answer>, <generation>)"},
    {"setAnswerGeneration", socket_setAnswerGeneration, 1, 1, "Socket.setAnswerGeneration(<generation>)"},
    {nullptr, nullptr, 0, 0, nullptr},
};

// Called on Socket itself, without an object and its record. This table too ends with a null row.
const HostFunctionSpec kSocketStatics[] = {
    // host and interface information
    {"getHostName", socket_getHostName, 0, 0, nullptr},
    {"getLocalAddress", socket_getLocalAddress, 0, 0, nullptr},
    {"getHostInfos", socket_getHostInfos, 2, 1, "Socket.getHostInfos(<host>)"},
    {"getIfList", socket_getIfList, 1, 0, nullptr},
    // keys, certificates, RSA and CMS
    {"createSSLKey", socket_createSSLKey, 1, 1, "Socket.createSSLKey(<key descriptor>)"},
    {"createSSLCertificate", socket_createSSLCertificate, 1, 1, "Socket.createSSLCertificate(<certificat descriptor>)"},
    {"getX509Info", socket_getX509Info, 1, 1, "Socket.getX509Info(<certificatBIO>)"},
    {"cryptoRSA", socket_cryptoRSA, 1, 0, nullptr},
    {"cryptoCMSVerify", socket_cryptoCMSVerify, 1, 0, nullptr},
    {nullptr, nullptr, 0, 0, nullptr},
};

// Socket.error.<name>: the codes Socket errors carry. The errno values are
// those a script tells apart; any other errno is carried all the same.
const host::ErrorName kErrorNames[] = {
    {"accessDenied", EACCES},
    {"addressInUse", EADDRINUSE},
    {"connectionRefused", ECONNREFUSED},
    {"timeout", ETIMEDOUT},
    {"hostNotFound", kHostNotFound},
    {"tlsContext", static_cast<int>(TlsFailure::context)},
    {"tlsServerCredentials", static_cast<int>(TlsFailure::serverCredentials)},
    {"tlsClientCredentials", static_cast<int>(TlsFailure::clientCredentials)},
    {"tlsSession", static_cast<int>(TlsFailure::session)},
    {"tlsAttach", static_cast<int>(TlsFailure::attach)},
    {"tlsHandshake", static_cast<int>(TlsFailure::handshake)},
    {"tlsPeerCertificate", static_cast<int>(TlsFailure::peerCertificate)},
};

}  // namespace

int64_t deadlineOf(HostContext *cx, HostValue seconds) {
    // Numeric strings are not converted: "5" gives no deadline.
    if (!host::isNumber(cx, seconds)) return 0;
    double limit = api->valueToNumber(cx, seconds);
    // Fractions count, unlike in setTimeout: 0.25 gives a moment 250 ms from now. NaN and infinity
    // mean no deadline.
    return std::isfinite(limit) && limit > 0 ? steadyMs() + static_cast<int64_t>(limit * 1000) : 0;
}

bool resolveBy(const char *host, uint32_t *address, int64_t deadline) {
    // Turns the fixed moment into the time left: deadline 10000 at clock 7000 allows 3000 ms.
    return deadline > 0 ? net::resolveHostWithin(host, address, deadline - steadyMs()) : net::resolveHost(host, address);
}

SocketRecord *acceptedRecord(uint32_t type, int fd, uint32_t peer) {
    // The caller owns the record until it passes it to acceptedSocket.
    SocketRecord *accepted = new SocketRecord;
    accepted->type = type;
    accepted->fd = fd;
    accepted->ip = net::dottedAddress(peer);
    return accepted;
}

HostValue acceptedSocket(HostContext *cx, SocketRecord *accepted) {
    // Made from the prototype, not through the constructor, which would open a descriptor of its
    // own.
    HostValue connection = api->createObject(cx, host::classPrototype(cx, "Socket"));
    // From here the object owns the record, and finalizeSocket releases it.
    api->JS_SetPrivate(cx, connection, accepted);
    defineReadOnly(cx, connection, "peer", api->makeNumber(cx, accepted->fd));
    defineReadOnly(cx, connection, "ip", host::makeUtf8(cx, accepted->ip));
    return connection;
}

SocketRecord *recordOf(HostContext *cx, HostValue self) {
    return static_cast<SocketRecord *>(api->JS_GetPrivate(cx, self));
}

int fail(HostContext *cx, const char *message) {
    // Passed as an argument, not as the format, so a percent sign in message is harmless.
    api->JS_ReportError(cx, "%s", message);
    return 0;
}

int failWithCode(HostContext *cx, int code, const char *message) {
    host::reportErrorWithCode(cx, code, "%s", message);
    return 0;
}

}  // namespace socket_module

void registerSocket(HostContext *cx, const HostApi *hostApi) {
    using namespace socket_module;
    // Set before the class is defined, as that call and the natives go through it.
    api = hostApi;
    api->defineClass(cx, "Socket", socket_constructor, 0, nullptr, kSocketMethods, nullptr, kSocketStatics,
                     finalizeSocket);
    // Follows the class definition, because the names are attached to Socket.
    host::defineErrorNames(cx, "Socket", kErrorNames, std::size(kErrorNames));
}
