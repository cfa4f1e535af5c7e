// What the files of the Socket module share: the host API table, the record
// behind each Socket object and the natives the class tables list.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <sys/types.h>

#include "host/binding.h"
#include "host/builtin.h"

// The TLS layer's library types, owned by the record.
struct ssl_ctx_st;
struct ssl_st;
struct bio_st;

namespace net {
class ConnectionLayer;
}

namespace socket_module {

extern const HostApi *api;

using host::defineField;
using host::defineReadOnly;
using host::EngineBuffer;

enum SocketType : uint32_t { kTypeNone = 0, kTypeTcp = 1, kTypeSsl = 2, kTypeUdp = 3 };

struct SocketRecord {
    uint32_t type = kTypeNone;
    // -1 means none: descriptor 0 is a real socket when standard input is closed.
    int fd = -1;
    int32_t port = 0;
    std::string host;
    std::string ip;
    // Guards refs and pendingFd only; never held across a system call.
    std::mutex lock;
    uint32_t refs = 0;
    // A descriptor closed while other calls still used it: shut down at once,
    // closed when the last of them leaves, so that its number is not reused
    // under a blocked call.
    int pendingFd = -1;
    ssl_ctx_st *tlsContext = nullptr;
    ssl_st *tlsSession = nullptr;
    int32_t sslMethod = 0;
    std::string sslCiphers;
    // An accepted connection's: when its handshake, run on first use, must be done.
    int64_t handshakeDeadline = 0;

    SocketRecord() = default;
    SocketRecord(const SocketRecord &) = delete;
    SocketRecord &operator=(const SocketRecord &) = delete;
    // Frees the TLS session and context (tls.cpp).
    ~SocketRecord();
};

// One call's hold on a record: the descriptor it may use stays open until
// the hold ends, even when another thread closes the socket meanwhile.
class SocketUse {
public:
    explicit SocketUse(SocketRecord &record);
    ~SocketUse();
    SocketUse(const SocketUse &) = delete;
    SocketUse &operator=(const SocketUse &) = delete;
    // The descriptor at the start of the call; -1 when the socket was closed.
    int fd() const { return fd_; }

private:
    SocketRecord &record_;
    int fd_;
};

// Closes the record's socket; the caller holds a SocketUse on it.
void closeSocket(SocketRecord &record);
// The collector's part: frees the record unless a call still holds it, in
// which case the count (the collector's hold included) is returned and the
// record is left alone.
uint32_t releaseCollected(SocketRecord *record);

// --- TLS (tls.cpp) -------------------------------------------------------------

// The certificate and key a TLS set-up loads, when a script gave them.
struct TlsCredentials {
    bool given = false;
    std::string cert;
    std::string key;
};

// The code a Socket error carries (Socket.error.<name>): the errno of the
// system call that failed, or the kind of failure, numbered past every errno.
constexpr int kHostNotFound = 1000;

// The set-up step that failed; each has its message (reportTlsFailure) and
// is the code its error carries.
enum class TlsFailure {
    none = 0,
    context = 1001,
    serverCredentials,
    clientCredentials,
    session,
    attach,
    handshake,
    peerCertificate,
};

struct TlsOutcome {
    TlsFailure failure = TlsFailure::none;
    std::string libraryError;  // the oldest error queued when the step failed
    std::string peerSubject;   // after a client handshake
    std::string peerPem;
};

// The engine-free steps; they run with the request suspended.
TlsOutcome tlsPrepareServer(SocketRecord &record, const TlsCredentials &credentials);
TlsOutcome tlsPrepareClient(SocketRecord &record, const TlsCredentials &credentials);
// Verifies the server against the default trust store and peerName (a host
// name, or a dotted address matched as an IP address); done by deadline
// (steady-clock milliseconds) when it is above 0.
TlsOutcome tlsHandshakeClient(SocketRecord &record, int fd, const std::string &peerName, int64_t deadline);
// Steady-clock milliseconds, the clock of deadlines.
int64_t steadyMs();
void tlsAccept(const SocketRecord &listener, SocketRecord &accepted);
// The non-blocking server side that gathered connections pass through
// (tls_gathering.cpp); null when the listener has no TLS context.
net::ConnectionLayer *tlsServerLayer(const SocketRecord &listener);
ssize_t tlsWrite(SocketRecord &record, const char *data, size_t length);
ssize_t tlsRead(SocketRecord &record, char *buffer, size_t size);
// The close notification, sent once and only when no other call uses the session.
void tlsCloseNotify(SocketRecord &record);

// What the TLS and key functions share: a pass-phrase callback that refuses
// (an encrypted key never prompts on the terminal: it fails to load), the
// oldest error queued on the thread (the queue is cleared), and the bytes
// a memory BIO holds.
int refusePassphrase(char *buffer, int size, int writing, void *data);
std::string oldestError();
std::string memoryText(bio_st *bio);

// The binding side: the object's cert, key, sslCiphers and sslMethod (cert
// and key read as text when keyAsText, else taken only when both are strings).
TlsCredentials readTlsProperties(HostContext *cx, HostValue obj, SocketRecord &record, bool keyAsText);
void reportTlsFailure(HostContext *cx, const char *method, const TlsOutcome &outcome, const std::string &host,
                      const TlsCredentials &credentials);
void definePeerCertificate(HostContext *cx, HostValue self, const TlsOutcome &outcome);

// --- shared by the natives ---------------------------------------------------

// One receive, or a whole send, on a stream socket: over TLS for an "ssl"
// one. As tlsRead and net::receive: 0 or less at end, time-out or failure.
ssize_t streamRead(SocketRecord &record, int fd, char *buffer, size_t size);
ssize_t streamWrite(SocketRecord &record, int fd, const char *data, size_t length);

// The steady-clock deadline of a seconds argument; 0 (none) when it is not
// a number above 0.
int64_t deadlineOf(HostContext *cx, HostValue seconds);
// The host's first address, looked up by deadline when it is above 0.
bool resolveBy(const char *host, uint32_t *address, int64_t deadline);

// The object's record; null when it has none (or is no Socket).
SocketRecord *recordOf(HostContext *cx, HostValue self);
// Reports message as it stands and gives the native's failure result.
int fail(HostContext *cx, const char *message);
// The same, with code as the error's code.
int failWithCode(HostContext *cx, int code, const char *message);
// The record of an accepted connection, and the Socket object that owns it.
SocketRecord *acceptedRecord(uint32_t type, int fd, uint32_t peer);
HostValue acceptedSocket(HostContext *cx, SocketRecord *accepted);

int socket_send(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int socket_recv(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int socket_sendTo(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int socket_recvFrom(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int socket_setSockTLS(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int socket_setSockMulticastOpt(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);

int socket_acceptRequest(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int socket_getPeerUid(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int socket_watchDeparture(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int socket_keepAnswer(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int socket_setAnswerGeneration(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);

int socket_getHostName(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int socket_getLocalAddress(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int socket_getHostInfos(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int socket_getIfList(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);

int socket_createSSLKey(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int socket_createSSLCertificate(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int socket_getX509Info(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int socket_cryptoRSA(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int socket_cryptoCMSVerify(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);

}  // namespace socket_module
