// What the files of the Socket module share: the host API table, the record
// behind each Socket object and the natives the class tables list.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "host/binding.h"
#include "host/builtin.h"

// The TLS layer's library types, owned by the record.
struct ssl_ctx_st;
struct ssl_st;

namespace socketmodule {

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

// --- shared by the natives ---------------------------------------------------

// The object's record; null when it has none (or is no Socket).
SocketRecord *recordOf(HostContext *cx, HostValue self);
// Reports message as it stands and gives the native's failure result.
int fail(HostContext *cx, const char *message);

int socket_send(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int socket_recv(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int socket_sendTo(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int socket_recvFrom(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int socket_setSockMulticastOpt(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);

int socket_getHostName(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int socket_getLocalAddress(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int socket_getHostInfos(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);
int socket_getIfList(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval);

}  // namespace socketmodule
