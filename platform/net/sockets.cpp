// Socket descriptors and their data on POSIX sockets.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "net.h"

namespace net {

namespace {

// The address is stored as it comes, so callers pass it in network byte order, as acceptFrom hands
// it out; the port is in host order and swapped here.
sockaddr_in socketAddress(uint32_t address, uint16_t port) {
    sockaddr_in sin;
    std::memset(&sin, 0, sizeof sin);
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = address;
    sin.sin_port = htons(port);
    return sin;
}

// Wrap the system call itself, as any call in between may overwrite errno. Zero and positive
// results pass through, so descriptors survive.
int result(int rc) { return rc < 0 ? -errno : rc; }

int setIntOption(int fd, int level, int name, int value) {
    return result(setsockopt(fd, level, name, &value, sizeof value));
}

// The outcome of a connect that went on in the background, once the
// socket is writable: 0 or -errno.
int connectOutcome(int fd) {
    // Reading SO_ERROR also clears it, so a second call for the same failure would report 0.
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) < 0) return -errno;
    return -error;
}

// An interrupted connect goes on in the background; wait for its outcome.
int finishInterruptedConnect(int fd) {
    // Calling connect again would fail with EALREADY while the first attempt still runs, so this
    // polls for writability instead, with no time limit.
    pollfd p{fd, POLLOUT, 0};
    int rc;
    while ((rc = poll(&p, 1, -1)) < 0 && errno == EINTR) {
    }
    return rc < 0 ? -errno : connectOutcome(fd);
}

}  // namespace

int openSocket(bool stream) {
    // The close-on-exec flag is set as the socket is created, leaving no gap in which another
    // thread's fork and exec could inherit the descriptor.
    return result(socket(AF_INET, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0));
}

int closeSocket(int fd) { return result(close(fd)); }

// Ends both directions but keeps the descriptor allocated, so its number cannot be reused until
// closeSocket.
void shutdownSocket(int fd) { shutdown(fd, SHUT_RDWR); }

int setReuseAddress(int fd) { return setIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1); }

int setBroadcast(int fd) { return setIntOption(fd, SOL_SOCKET, SO_BROADCAST, 1); }

int setTimeouts(int fd, int64_t milliseconds) {
    timeval tv;
    // 1500 ms becomes 1 s and 500000 µs. Zero in both fields means no time limit, not an immediate
    // return.
    tv.tv_sec = static_cast<time_t>(milliseconds / 1000);
    tv.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
    int rc = result(setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv));
    int rc2 = result(setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv));
    // Both directions are attempted even if the first fails; the send error is reported first.
    return rc < 0 ? rc : rc2;
}

int setNonBlocking(int fd, bool nonBlocking) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return -errno;
    // F_SETFL replaces the whole set of status flags, so the others are read first and kept.
    flags = nonBlocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
    return result(fcntl(fd, F_SETFL, flags));
}

// A signal does not lengthen the wait: it goes on for what is left of it.
int waitReady(int fd, bool writable, int64_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // A negative timeout counts as zero, which still checks the socket once.
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(std::max<int64_t>(timeoutMs, 0));
    for (;;) {
        // The cast drops fractions: with 999.9 ms left, poll gets 999.
        int64_t left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p{fd, static_cast<short>(writable ? POLLOUT : POLLIN), 0};
        int rc = poll(&p, 1, static_cast<int>(std::min<int64_t>(std::max<int64_t>(left, 0), INT32_MAX)));
        // An error or hang-up also counts as ready, since revents is not examined; the caller's
        // next operation on the socket reveals it.
        if (rc > 0) return 1;
        if (rc == 0) return 0;
        if (errno != EINTR) return -errno;
    }
}

int joinMulticastGroup(int fd, uint32_t group, uint32_t interfaceAddress) {
    // Membership governs what arrives, while this option picks the interface that multicasts leave
    // by. With kAnyAddress the socket's outgoing interface stays as it was.
    if (interfaceAddress != kAnyAddress) {
        in_addr outgoing{interfaceAddress};
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &outgoing, sizeof outgoing);
    }
    ip_mreq membership;
    membership.imr_multiaddr.s_addr = group;
    membership.imr_interface.s_addr = interfaceAddress;
    return result(setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership));
}

int bindTo(int fd, uint32_t address, uint16_t port) {
    sockaddr_in sin = socketAddress(address, port);
    return result(bind(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin));
}

int listenOn(int fd, int backlog) { return result(listen(fd, backlog)); }

int connectTo(int fd, uint32_t address, uint16_t port) {
    sockaddr_in sin = socketAddress(address, port);
    if (connect(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin) == 0) return 0;
    return errno == EINTR ? finishInterruptedConnect(fd) : -errno;
}

int connectWithin(int fd, uint32_t address, uint16_t port, int64_t timeoutMs) {
    // Without blocking, connect returns at once with EINPROGRESS, so waitReady can bound the wait.
    int rc = setNonBlocking(fd, true);
    if (rc < 0) return rc;
    sockaddr_in sin = socketAddress(address, port);
    rc = connect(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin) == 0 ? 0 : -errno;
    if (rc == -EINPROGRESS) {
        int ready = waitReady(fd, true, timeoutMs);
        // Writable only means the attempt ended: a refused connection gets here with ready 1, and
        // connectOutcome turns it into -ECONNREFUSED.
        rc = ready == 0 ? -ETIMEDOUT : ready < 0 ? ready : connectOutcome(fd);
    }
    // Blocking mode is restored after a failure too, but the connect error takes precedence. After
    // -ETIMEDOUT the attempt may still be going on in the kernel.
    int restored = setNonBlocking(fd, false);
    return rc < 0 ? rc : restored;
}

int acceptFrom(int fd, uint32_t *peerAddress) {
    for (;;) {
        sockaddr_in peer;
        socklen_t size = sizeof peer;
        int client = accept4(fd, reinterpret_cast<sockaddr *>(&peer), &size, SOCK_CLOEXEC);
        if (client >= 0) {
            *peerAddress = peer.sin_addr.s_addr;
            return client;
        }
        // A connection reset while queued is the peer's affair, not the listener's.
        if (errno != EINTR && errno != ECONNABORTED) return -errno;
    }
}

int localPort(int fd, uint16_t *port) {
    sockaddr_in sin;
    socklen_t size = sizeof sin;
    // After a bind to port 0 this yields the port the system chose.
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&sin), &size) < 0) return -errno;
    *port = ntohs(sin.sin_port);
    return 0;
}

ssize_t sendAll(int fd, const char *data, size_t length) {
    size_t sent = 0;
    while (sent < length) {
        // With MSG_NOSIGNAL a closed peer gives EPIPE here instead of a SIGPIPE that could end the
        // process.
        ssize_t n = send(fd, data + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    // A failure after some bytes returns the count: 600 of 1000 sent gives 600, so callers compare
    // with length. A failure before the first byte gives -1, not -errno.
    return sent > 0 || length == 0 ? static_cast<ssize_t>(sent) : -1;
}

// On a stream, 0 for a non-empty buffer means the peer ended its side; a time-out set by
// setTimeouts comes back as -EAGAIN.
ssize_t receive(int fd, char *buffer, size_t size) {
    ssize_t n;
    while ((n = recv(fd, buffer, size, 0)) < 0 && errno == EINTR) {
    }
    return n < 0 ? -errno : n;
}

ssize_t sendDatagram(int fd, const char *data, size_t length, uint32_t address, uint16_t port) {
    sockaddr_in sin = socketAddress(address, port);
    ssize_t n;
    while ((n = sendto(fd, data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&sin), sizeof sin)) < 0 &&
           errno == EINTR) {
    }
    return n < 0 ? -errno : n;
}

ssize_t receiveDatagram(int fd, char *buffer, size_t size, uint32_t *address, uint16_t *port) {
    sockaddr_in sender;
    socklen_t senderSize;
    ssize_t n;
    do {
        // recvfrom overwrites the size with the sender's length, so it is set afresh for each try.
        senderSize = sizeof sender;
        n = recvfrom(fd, buffer, size, 0, reinterpret_cast<sockaddr *>(&sender), &senderSize);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return -errno;
    // Without a full IPv4 sender address the outputs keep the caller's values.
    if (senderSize >= sizeof sender && sender.sin_family == AF_INET) {
        *address = sender.sin_addr.s_addr;
        *port = ntohs(sender.sin_port);
    }
    return n;
}

}  // namespace net
