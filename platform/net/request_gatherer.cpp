// The request gatherer: one poll over the listening socket and every
// connection still being read; reads in blocks without blocking.
#include "request_gatherer.h"

#include "net.h"
#include "peer_uid.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace net {

namespace {

const size_t kReadBlock = 16384;
// Accepted per wake-up, so that a flood of connections still lets the
// waiting ones be read.
const int kAcceptBurst = 64;
// Out of descriptors: the listener rests this long, so that poll does not
// spin on a connection that cannot be taken yet.
const int64_t kAcceptPauseMs = 100;
// Departures collected at once, and handed over at once: between two such
// batches a request is served, so that closing many connections keeps no
// request waiting long.
const int kDeparturesBlock = 64;

int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Keeps the entries for which stays(entry, index) holds, in their order and
// in place, so that a pass makes no heap churn; stays may move from those
// it drops.
template <class Entry, class Stays>
void keepWhere(std::vector<Entry> &entries, Stays stays) {
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!stays(entries[i], i)) continue;
        if (kept != i) entries[kept] = std::move(entries[i]);
        ++kept;
    }
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end());
}

}  // namespace

// Each waiting client holds a descriptor: the usual soft limit of 1024
// would refuse clients long before memory or the hard limit would.
RequestGatherer::RequestGatherer(const RequestLimits &limits, ConnectionLayer *layer)
    : limits_(limits), layer_(layer), departures_(epoll_create1(EPOLL_CLOEXEC)) {
    rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

RequestGatherer::~RequestGatherer() {
    for (Pending &pending : pending_) drop(pending.request);
    for (auto &queue : ready_)
        for (GatheredRequest &request : queue.second) drop(request);
    if (departures_ >= 0) close(departures_);
}

// Level-triggered but one-shot: reported once, however long the script
// takes to close the connection.
bool RequestGatherer::watchDeparture(int fd, uint64_t id) {
    epoll_event event = {};
    event.events = EPOLLRDHUP | EPOLLONESHOT;
    event.data.u64 = id;
    return departures_ >= 0 && epoll_ctl(departures_, EPOLL_CTL_ADD, fd, &event) == 0;
}

void RequestGatherer::collectDepartures() {
    if (!departed_.empty()) return;
    epoll_event events[kDeparturesBlock];
    int n;
    do n = epoll_wait(departures_, events, kDeparturesBlock, 0);
    while (n < 0 && errno == EINTR);
    for (int i = 0; i < n; ++i) departed_.push_back(events[i].data.u64);
}

// What a peer sends after its refusal is read up to the body limit, one
// block per wake-up, so that a fast sender holds up no one.
void RequestGatherer::drain(Pending &pending, int64_t now) {
    char block[kReadBlock];
    ssize_t n;
    do n = recv(pending.request.fd, block, sizeof block, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n > 0) {
        pending.drained += static_cast<size_t>(n);
        // Idle counts from the last byte drained, so a peer still sending is not cut off.
        pending.lastByteAt = now;
    }
    if (n > 0 && pending.drained <= limits_.bodyBytes) return;
    drop(pending.request);
}

void RequestGatherer::drop(GatheredRequest &request) {
    if (request.session) layer_->release(request.session);
    request.session = nullptr;
    if (request.fd >= 0) close(request.fd);
    request.fd = -1;
}

ssize_t RequestGatherer::receive(Pending &pending, char *buffer, size_t size) {
    if (layer_) return layer_->read(pending.request.session, buffer, size, &pending.wantWrite);
    ssize_t n;
    do n = recv(pending.request.fd, buffer, size, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : 0;
    return n;
}

bool RequestGatherer::readMore(Pending &pending, int64_t now) {
    if (pending.refused) {
        drain(pending, now);
        return false;
    }
    if (pending.handshaking) {
        // Called as the connection moved: a peer in its handshake is not idle.
        pending.lastByteAt = now;
        int step = layer_->handshake(pending.request.session, &pending.wantWrite);
        if (step < 0) drop(pending.request);
        if (step <= 0) return false;
        pending.handshaking = false;
    }
    char block[kReadBlock];
    for (;;) {
        ssize_t n = receive(pending, block, sizeof block);
        if (n < 0) return false;
        // End of stream, or a reset: the request is what came.
        if (n == 0) return settle(pending, true);
        pending.request.data.append(block, static_cast<size_t>(n));
        pending.lastByteAt = now;
        if (settle(pending, false)) return true;
        if (pending.refused) return false;
    }
}

bool RequestGatherer::settle(Pending &pending, bool ended) {
    GatheredRequest &request = pending.request;
    RequestFrame frame = frameRequest(request.data, limits_, ended);
    if (frame.refusal != 0) {
        std::string answer = refusalAnswer(frame, limits_);
        if (layer_) layer_->writeAndEnd(request.session, answer.data(), answer.size());
        else send(request.fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        // The peer sees the end of the answer while what it still sends is drained.
        shutdown(request.fd, SHUT_WR);
        request.data.clear();
        pending.refused = true;
        return false;
    }
    if (!frame.complete) return false;
    request.data = request.data.substr(frame.headStart, frame.headLength + frame.bodyLength);
    request.headLength = frame.headLength;
    return true;
}

// The listening socket stays blocking (accept is also used on it), so each
// further accept first asks poll whether a connection waits.
int RequestGatherer::acceptWaiting(int listenFd, int64_t now) {
    for (int i = 0; i < kAcceptBurst; ++i) {
        pollfd listener = {listenFd, POLLIN, 0};
        if (i > 0 && poll(&listener, 1, 0) <= 0) return 0;
        sockaddr_in peer;
        socklen_t size = sizeof peer;
        int client = accept4(listenFd, reinterpret_cast<sockaddr *>(&peer), &size, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                acceptPausedUntil_ = now + kAcceptPauseMs;
                return 0;
            }
            return -errno;
        }
        Pending pending;
        pending.request.fd = client;
        pending.request.peer = peer.sin_addr.s_addr;
        pending.acceptedAt = pending.lastByteAt = now;
        if (layer_) {
            pending.request.session = setNonBlocking(client, true) == 0 ? layer_->open(client) : nullptr;
            if (!pending.request.session) {
                close(client);
                continue;
            }
            pending.handshaking = true;
        }
        pending_.push_back(std::move(pending));
    }
    return 0;
}

int RequestGatherer::waitTime(int64_t now) const {
    if (pending_.empty()) return -1;
    int64_t soonest = INT64_MAX;
    for (const Pending &pending : pending_)
        soonest = std::min({soonest, pending.acceptedAt + limits_.deadlineMs, pending.lastByteAt + limits_.idleMs});
    return static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(soonest - now, INT32_MAX)));
}

// A connection past its deadline is dropped unanswered, and a refused one
// once its peer is idle; another idle too long hands over what it sent, as
// a receive time-out would end its reading.
void RequestGatherer::expire(int64_t now) {
    keepWhere(pending_, [&](Pending &pending, size_t) {
        bool idle = now >= pending.lastByteAt + limits_.idleMs;
        // Idle in its handshake, a client has sent no request to hand over.
        if (now >= pending.acceptedAt + limits_.deadlineMs || (idle && (pending.refused || pending.handshaking))) {
            drop(pending.request);
            return false;
        }
        if (!idle) return true;
        // A request refused now is answered; its idle peer has nothing left to drain.
        if (settle(pending, true)) makeReady(std::move(pending.request));
        else drop(pending.request);
        return false;
    });
}

// Sent without waiting: this thread reads every other connection. The
// connection is new and a kept answer small, so the socket's send buffer
// takes it whole; one the kernel would make wait is closed short.
void RequestGatherer::answerAndClose(int fd, const std::string &answer) const {
    for (size_t sent = 0; sent < answer.size();) {
        ssize_t n = send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    close(fd);
}

// Who sent a request, for taking turns: its peer's uid on this computer,
// else its peer's address.
int64_t RequestGatherer::clientOf(const GatheredRequest &request) const {
    uint32_t uid = 0;
    if (peerUid(request.fd, &uid) == 0) return uid;
    return (int64_t{1} << 32) | request.peer;
}

void RequestGatherer::makeReady(GatheredRequest &&request) {
    // Handed over to be served with blocking calls.
    if (layer_) setNonBlocking(request.fd, false);
    int64_t client = clientOf(request);
    std::deque<GatheredRequest> &queue = ready_[client];
    if (queue.empty()) turns_.push_back(client);
    queue.push_back(std::move(request));
}

// The next client's oldest request; the client then waits for its next
// turn behind the others.
bool RequestGatherer::takeReady(GatheredRequest *request) {
    if (turns_.empty()) return false;
    int64_t client = turns_.front();
    turns_.pop_front();
    auto queue = ready_.find(client);
    *request = std::move(queue->second.front());
    queue->second.pop_front();
    if (queue->second.empty()) ready_.erase(queue);
    else turns_.push_back(client);
    return true;
}

int RequestGatherer::gatherOnce(int listenFd, bool wait) {
    int64_t began = nowMs();
    bool resting = began < acceptPausedUntil_;
    watched_.resize(2 + pending_.size());
    // A negative descriptor is skipped by poll.
    watched_[0] = {resting ? -1 : listenFd, POLLIN, 0};
    watched_[1] = {departures_, POLLIN, 0};
    for (size_t i = 0; i < pending_.size(); ++i)
        watched_[i + 2] = {pending_[i].request.fd, static_cast<short>(pending_[i].wantWrite ? POLLOUT : POLLIN), 0};
    int timeout = waitTime(began);
    if (resting) timeout = static_cast<int>(timeout < 0 ? acceptPausedUntil_ - began
                                                        : std::min<int64_t>(timeout, acceptPausedUntil_ - began));
    int n = poll(watched_.data(), watched_.size(), wait ? timeout : 0);
    if (n < 0 && errno != EINTR) return -errno;
    int64_t now = nowMs();
    keepWhere(pending_, [&](Pending &pending, size_t i) {
        if (n <= 0 || !watched_[i + 2].revents) return true;
        if (readMore(pending, now)) {
            makeReady(std::move(pending.request));
            return false;
        }
        return pending.request.fd >= 0;
    });
    expire(now);
    if (n > 0 && watched_[1].revents & POLLIN) collectDepartures();
    if (n > 0 && watched_[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return -EBADF;
    if (n > 0 && watched_[0].revents & POLLIN) return acceptWaiting(listenFd, now);
    return 0;
}

// Each call first takes in what is waiting (without waiting when a request
// is ready already), so that a client's request never queues behind all of
// another client's.
int RequestGatherer::next(int listenFd, GatheredRequest *request, std::vector<uint64_t> *departed,
                          const KeptAnswers *answers) {
    std::string answer;
    for (;;) {
        int rc = gatherOnce(listenFd, turns_.empty() && departed_.empty());
        if (rc < 0) return rc;
        departuresTurn_ = !departuresTurn_ || turns_.empty();
        if (!departed_.empty() && departuresTurn_) {
            departed->swap(departed_);
            departed_.clear();
            return 1;
        }
        while (takeReady(request)) {
            // Kept answers go out plain.
            if (layer_ || !answers || !answers->find(request->data, time(nullptr), &answer)) return 0;
            answerAndClose(request->fd, answer);
        }
    }
}

}  // namespace net
