// Accepting stream connections and reading each one's HTTP request (head
// and body) side by side, so that a slow or silent client holds up neither
// the accept loop nor the other clients, and handing the requests over in
// turns by client (the peer's uid), so that many requests of one client
// keep no other waiting. Engine-free; one thread calls next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <poll.h>
#include <string>
#include <unordered_map>
#include <vector>

#include "connection_layer.h"
#include "kept_answers.h"
#include "request_framing.h"

namespace net {

struct GatheredRequest {
    int fd = -1;              // the connection, close-on-exec, blocking
    uint32_t peer = 0;        // its peer's IPv4 address
    std::string data;         // the request's bytes: its head, then its body as far as it came
    size_t headLength = 0;    // where in data the head ends (its empty line included)
    void *session = nullptr;  // the layer's state, handshake done; the receiver owns it
};

class RequestGatherer {
public:
    // Without a layer, connections are plain; the gatherer owns the layer.
    explicit RequestGatherer(const RequestLimits &limits, ConnectionLayer *layer = nullptr);
    ~RequestGatherer();
    RequestGatherer(const RequestGatherer &) = delete;
    RequestGatherer &operator=(const RequestGatherer &) = delete;

    // Waits for the next request on a connection accepted from listenFd, or
    // for the peers of watched connections to leave: 0 with a request, 1
    // with departed filled (the ids of those connections), or -errno once
    // the listening socket fails (closed or shut down). A request that
    // answers holds an answer for is answered and closed here.
    int next(int listenFd, GatheredRequest *request, std::vector<uint64_t> *departed,
             const KeptAnswers *answers = nullptr);
    // Connections still being read.
    size_t pendingCount() const { return pending_.size(); }

    // A connection whose answer waits: once its peer shuts its end or resets
    // it, next reports id, once. Any thread may call it; a closed connection
    // leaves the watch on its own.
    bool watchDeparture(int fd, uint64_t id);

private:
    struct Pending {
        GatheredRequest request;
        int64_t acceptedAt = 0;
        int64_t lastByteAt = 0;
        // Answered with an over-limit status: what the peer still sends is
        // read and dropped, so that closing does not reset the answer away.
        bool refused = false;
        size_t drained = 0;
        // Through a layer: until its handshake is done, and what it waits for.
        bool handshaking = false;
        bool wantWrite = false;
    };

    int acceptWaiting(int listenFd, int64_t now);
    // True when the connection's request is complete (or ended by its peer
    // or its idle time); false while more is to come. A request over a
    // limit is answered 431 (head) or 413 (body) and then drained; the
    // connection is dropped (fd -1) once drained or when it failed.
    bool readMore(Pending &pending, int64_t now);
    void drain(Pending &pending, int64_t now);
    // Frames what came (all that will come when ended): true when the
    // request is whole, trimmed to its head and body; a refused one is
    // answered and left to drain.
    bool settle(Pending &pending, bool ended);
    // A read without waiting: as ConnectionLayer::read, through the layer if any.
    ssize_t receive(Pending &pending, char *buffer, size_t size);
    // Closes the connection and frees its layer's state.
    void drop(GatheredRequest &request);
    int waitTime(int64_t now) const;
    // Sends a kept answer without waiting and closes the connection.
    void answerAndClose(int fd, const std::string &answer) const;
    void expire(int64_t now);
    void collectDepartures();
    // One look at every connection, waiting for the first event when wait.
    int gatherOnce(int listenFd, bool wait);
    int64_t clientOf(const GatheredRequest &request) const;
    void makeReady(GatheredRequest &&request);
    bool takeReady(GatheredRequest *request);

    RequestLimits limits_;
    std::unique_ptr<ConnectionLayer> layer_;
    std::vector<Pending> pending_;
    std::vector<pollfd> watched_;  // the listener, the departures, then pending_ in its order
    // Requests read whole, by client, and the clients in turn order.
    std::unordered_map<int64_t, std::deque<GatheredRequest>> ready_;
    std::deque<int64_t> turns_;
    int64_t acceptPausedUntil_ = 0;
    // The watched connections, one epoll set polled beside the others.
    int departures_ = -1;
    std::vector<uint64_t> departed_;
    // Departures and requests take turns while both wait.
    bool departuresTurn_ = false;
};

}  // namespace net
