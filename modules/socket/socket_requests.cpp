// Serving side of stream sockets: whole HTTP requests gathered off the
// engine lock from a listening socket, plain or TLS, the connections whose
// answers wait, and the uid behind a connection.
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include "platform/net/kept_answers.h"
#include "platform/net/peer_uid.h"
#include "platform/net/request_gatherer.h"
#include "socket_module.h"

namespace socket_module {

namespace {

// What serves a listening socket: its gatherer, made on its first
// acceptRequest, and the answers its scripts keep; both are dropped (the
// gatherer closing the connections it still reads) when the listener fails.
struct Serving {
    std::shared_ptr<net::RequestGatherer> gatherer;
    std::shared_ptr<net::KeptAnswers> answers = std::make_shared<net::KeptAnswers>();
};

std::mutex servingLock;
std::map<SocketRecord *, Serving> serving;

// A TLS listener's connections pass through its server side; one without a
// context gets no gatherer, as it would serve them plain.
Serving servingOf(SocketRecord *record, const net::RequestLimits &limits) {
    std::lock_guard<std::mutex> hold(servingLock);
    Serving &entry = serving[record];
    if (entry.gatherer) return entry;
    net::ConnectionLayer *layer = record->type == kTypeSsl ? tlsServerLayer(*record) : nullptr;
    if (layer || record->type != kTypeSsl) entry.gatherer = std::make_shared<net::RequestGatherer>(limits, layer);
    return entry;
}

std::shared_ptr<net::KeptAnswers> answersOf(SocketRecord *record) {
    std::lock_guard<std::mutex> hold(servingLock);
    return serving[record].answers;
}

std::shared_ptr<net::RequestGatherer> gathererOf(SocketRecord *record) {
    std::lock_guard<std::mutex> hold(servingLock);
    auto entry = serving.find(record);
    return entry == serving.end() ? nullptr : entry->second.gatherer;
}

void dropServing(SocketRecord *record) {
    std::lock_guard<std::mutex> hold(servingLock);
    serving.erase(record);
}

// The limits a script gives; the others keep their one definition.
net::RequestLimits limitsFrom(HostContext *cx, HostValue limits) {
    net::RequestLimits result;
    auto read = [&](const char *name, double fallback) {
        double value = api->readNumberProperty(cx, limits, name, fallback);
        return value >= 0 ? value : fallback;
    };
    result.deadlineMs = static_cast<int64_t>(read("deadline", static_cast<double>(result.deadlineMs)));
    result.idleMs = static_cast<int64_t>(read("idle", static_cast<double>(result.idleMs)));
    result.headBytes = static_cast<size_t>(read("head", static_cast<double>(result.headBytes)));
    result.bodyBytes = static_cast<size_t>(read("body", static_cast<double>(result.bodyBytes)));
    return result;
}

}  // namespace

// socket.acceptRequest({deadline, idle, head, body}) -> {socket, head, body}
// (the request framed: its head up to its empty line, its body), or
// {departed: [ids]} when the peers of watched connections have left
int socket_acceptRequest(HostContext *cx, HostValue self, int, const HostValue *argv, HostValue *rval) {
    SocketRecord *record = recordOf(cx, self);
    if (!record) return fail(cx, "Socket.acceptRequest: Socket not initialized");
    SocketUse use(*record);
    Serving entry = servingOf(record, limitsFrom(cx, argv[0]));
    net::GatheredRequest request;
    std::vector<uint64_t> departed;
    int rc;
    {
        HostUnlocked unlocked(api, cx);
        rc = use.fd() < 0 || !entry.gatherer ? -EBADF : entry.gatherer->next(use.fd(), &request, &departed, entry.answers.get());
    }
    if (rc < 0) {
        dropServing(record);
        return failWithCode(cx, -rc, "Socket.acceptRequest: Accept error");
    }
    HostValue result = api->createObject(cx, HOST_NO_VALUE);
    if (rc == 1) {
        HostValue ids = api->JS_NewArrayObject(cx, 0, nullptr);
        for (size_t i = 0; i < departed.size(); ++i)
            api->JS_SetElement(cx, ids, static_cast<unsigned>(i), api->makeNumber(cx, static_cast<double>(departed[i])));
        defineField(cx, result, "departed", ids);
        *rval = result;
        return 1;
    }
    SocketRecord *accepted = acceptedRecord(record->type, request.fd, request.peer);
    accepted->tlsSession = static_cast<ssl_st *>(request.session);
    HostValue connection = acceptedSocket(cx, accepted);
    defineField(cx, result, "socket", connection);
    defineField(cx, result, "head", api->makeStringN(cx, request.data.data(), request.headLength));
    defineField(cx, result, "body", api->makeStringN(cx, request.data.data() + request.headLength,
                                                     request.data.size() - request.headLength));
    *rval = result;
    return 1;
}

// listening.watchDeparture(connection, id) -> true when watched: a later
// acceptRequest reports id once the connection's peer has left
int socket_watchDeparture(HostContext *cx, HostValue self, int, const HostValue *argv, HostValue *rval) {
    SocketRecord *record = recordOf(cx, self), *connection = recordOf(cx, argv[0]);
    bool watched = false;
    std::shared_ptr<net::RequestGatherer> gatherer = record ? gathererOf(record) : nullptr;
    if (gatherer && connection) {
        SocketUse use(*connection);
        double id = api->valueToNumber(cx, argv[1]);
        watched = use.fd() >= 0 && id >= 0 && gatherer->watchDeparture(use.fd(), static_cast<uint64_t>(id));
    }
    *rval = host::makeBoolean(cx, watched);
    return 1;
}

// listening.keepAnswer(request, answer, generation) -> true when kept: the
// same request bytes get the same answer while the generation lasts
int socket_keepAnswer(HostContext *cx, HostValue self, int, const HostValue *argv, HostValue *rval) {
    SocketRecord *record = recordOf(cx, self);
    bool kept = false;
    if (record) {
        SocketUse use(*record);
        std::string request = host::bytesOf(cx, argv[0]), answer = host::bytesOf(cx, argv[1]);
        double generation = api->valueToNumber(cx, argv[2]);
        kept = use.fd() >= 0 && answersOf(record)->keep(request, answer, generation);
    }
    *rval = host::makeBoolean(cx, kept);
    return 1;
}

// listening.setAnswerGeneration(generation): the kept answers of others are dropped
int socket_setAnswerGeneration(HostContext *cx, HostValue self, int, const HostValue *argv, HostValue *) {
    SocketRecord *record = recordOf(cx, self);
    if (!record) return 1;
    SocketUse use(*record);
    if (use.fd() >= 0) answersOf(record)->setGeneration(api->valueToNumber(cx, argv[0]));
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

}  // namespace socket_module
