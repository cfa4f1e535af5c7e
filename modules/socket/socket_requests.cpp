// Serving side of stream sockets: whole HTTP requests gathered off the
// engine lock from a listening socket, and the uid behind a connection.
#include <map>
#include <memory>
#include <mutex>

#include "platform/net/request_gatherer.h"
#include "socket_module.h"

namespace socketmodule {

namespace {

// One gatherer per listening socket, made on its first acceptRequest and
// dropped (closing the connections it still reads) when the listener fails.
std::mutex gatherersLock;
std::map<SocketRecord *, std::shared_ptr<net::RequestGatherer>> gatherers;

std::shared_ptr<net::RequestGatherer> gathererOf(SocketRecord *record, const net::RequestLimits &limits) {
    std::lock_guard<std::mutex> hold(gatherersLock);
    std::shared_ptr<net::RequestGatherer> &gatherer = gatherers[record];
    if (!gatherer) gatherer = std::make_shared<net::RequestGatherer>(limits);
    return gatherer;
}

void dropGatherer(SocketRecord *record) {
    std::lock_guard<std::mutex> hold(gatherersLock);
    gatherers.erase(record);
}

net::RequestLimits limitsFrom(HostContext *cx, HostValue limits) {
    net::RequestLimits result;
    result.deadlineMs = static_cast<int64_t>(api->readNumberProperty(cx, limits, "deadline", 10000));
    result.idleMs = static_cast<int64_t>(api->readNumberProperty(cx, limits, "idle", 5000));
    result.headBytes = static_cast<size_t>(api->readNumberProperty(cx, limits, "head", 16384));
    result.bodyBytes = static_cast<size_t>(api->readNumberProperty(cx, limits, "body", 1048576));
    return result;
}

}  // namespace

// socket.acceptRequest({deadline, idle, head, body}) -> {socket, data}
int socket_acceptRequest(HostContext *cx, HostValue self, int, const HostValue *argv, HostValue *rval) {
    SocketRecord *record = recordOf(cx, self);
    if (!record) return fail(cx, "Socket.acceptRequest: Socket not initialized");
    SocketUse use(*record);
    std::shared_ptr<net::RequestGatherer> gatherer = gathererOf(record, limitsFrom(cx, argv[0]));
    net::GatheredRequest request;
    int rc;
    {
        HostUnlocked unlocked(api, cx);
        rc = use.fd() < 0 ? -1 : gatherer->next(use.fd(), &request);
    }
    if (rc < 0) {
        dropGatherer(record);
        return fail(cx, "Socket.acceptRequest: Accept error");
    }
    HostValue connection = acceptedSocket(cx, acceptedRecord(record->type, request.fd, request.peer));
    HostValue result = api->createObject(cx, HOST_NO_VALUE);
    defineField(cx, result, "socket", connection);
    defineField(cx, result, "data", api->makeStringN(cx, request.data.data(), request.data.size()));
    *rval = result;
    return 1;
}

// socket.getPeerUid() -> the uid owning the peer's end, or -1
int socket_getPeerUid(HostContext *cx, HostValue self, int, const HostValue *, HostValue *rval) {
    SocketRecord *record = recordOf(cx, self);
    uint32_t uid = 0;
    int rc = -1;
    if (record) {
        SocketUse use(*record);
        HostUnlocked unlocked(api, cx);
        rc = use.fd() < 0 ? -1 : net::peerUid(use.fd(), &uid);
    }
    *rval = api->makeNumber(cx, rc < 0 ? -1.0 : static_cast<double>(uid));
    return 1;
}

}  // namespace socketmodule
