// Socket data: stream sends and receives, datagrams, multicast membership.
#include <cmath>
#include <string>

#include "platform/net/net.h"
#include "socket_module.h"

namespace socket_module {

namespace {

// Moves bytes between script values and sockets, over streams and as datagrams, and joins
// multicast groups. Each native takes a SocketUse on the record and reads its arguments first,
// then suspends the request for the calls that can block, and builds its result after the request
// is resumed. Stream traffic goes through streamRead and streamWrite, which choose between TLS and
// the plain descriptor. A send or receive that fails shows in the returned value, as -1 or empty
// data, while an unknown host raises an error; in sendTo and recvFrom it closes the socket too.
const size_t kDefaultReceiveSize = 0xffff;
// recvFrom reads one byte less than this, 65535, which is still more than the 65507 bytes a UDP
// datagram can carry over IPv4.
const size_t kDatagramBuffer = 0x10000;
// Caps what recv allocates: even with its extra byte the size is 2147483648, which size_t holds.
const size_t kLargestReceive = 0x7fffffff;

// The datagram peer of sendTo and recvFrom: any (or broadcast) for "*",
// else the host's first address.
bool peerAddress(const std::string &host, uint32_t star, uint32_t *address) {
    // The meaning of "*" is the caller's choice through star: sendTo passes the broadcast address,
    // recvFrom the any address.
    if (host == "*") {
        *address = star;
        return true;
    }
    return net::resolveHost(host.c_str(), address);
}

}  // namespace

ssize_t streamRead(SocketRecord &record, int fd, char *buffer, size_t size) {
    // TLS works through the session in the record and ignores fd. A plain socket uses the caller's
    // fd, taken from its SocketUse, because another thread may close the socket meanwhile.
    return record.type == kTypeSsl ? tlsRead(record, buffer, size) : net::receive(fd, buffer, size);
}

ssize_t streamWrite(SocketRecord &record, int fd, const char *data, size_t length) {
    return record.type == kTypeSsl ? tlsWrite(record, data, length) : net::sendAll(fd, data, length);
}

// socket.send(data) -> bytes sent, or -1
int socket_send(HostContext *cx, HostValue self, int, const HostValue *argv, HostValue *rval) {
    SocketRecord *record = recordOf(cx, self);
    if (!record) return fail(cx, "Socket.send: Socket not initialized");
    SocketUse use(*record);
    if (use.fd() < 0) return fail(cx, "Socket.send: Socket not initialized");
    // Stays -1 for a "udp" socket: nothing is sent and no error is raised, as datagrams go through
    // sendTo.
    ssize_t sent = -1;
    if (record->type != kTypeUdp) {
        size_t length = 0;
        // The length travels with the data, so zero bytes inside it are sent like others.
        const char *data = api->valueToBytesN(cx, argv[0], &length);
        HostUnlocked unlocked(api, cx);
        sent = streamWrite(*record, use.fd(), data, length);
    }
    *rval = api->makeNumber(cx, static_cast<double>(sent));
    return 1;
}

// socket.recv([size]) -> bytes; empty at end of stream, time-out or error
int socket_recv(HostContext *cx, HostValue self, int, const HostValue *argv, HostValue *rval) {
    SocketRecord *record = recordOf(cx, self);
    if (!record) return fail(cx, "Socket.recv: Socket not initialized");
    SocketUse use(*record);
    if (use.fd() < 0) return fail(cx, "Socket.recv: Socket not initialized");
    // No argument asks for 65535 bytes; 10.7 asks for 10.
    double asked = host::isUndefined(cx, argv[0]) ? kDefaultReceiveSize : std::trunc(api->valueToNumber(cx, argv[0]));
    // Comes before the cast to an unsigned size. NaN passes this test and becomes 0 on the next
    // line.
    if (asked < 0) return fail(cx, "Socket.recv: Unable to allocate buffer");
    size_t size = std::isnan(asked) ? 0 : asked > kLargestReceive ? kLargestReceive : static_cast<size_t>(asked);
    // The extra byte keeps the allocation above zero when size is 0.
    EngineBuffer buffer(cx, size + 1);
    if (!buffer.data()) return fail(cx, "Socket.recv: Unable to allocate buffer");
    ssize_t n = 0;
    // A size of 0 skips the read and gives an empty string, the same result as at the end of the
    // stream.
    if (size > 0) {
        HostUnlocked unlocked(api, cx);
        n = streamRead(*record, use.fd(), buffer.data(), size);
    }
    *rval = api->makeStringN(cx, buffer.data(), n > 0 ? static_cast<size_t>(n) : 0);
    return 1;
}

// socket.sendTo(host, port, data) -> bytes sent, or -1; "*" broadcasts
int socket_sendTo(HostContext *cx, HostValue self, int, const HostValue *argv, HostValue *rval) {
    SocketRecord *record = recordOf(cx, self);
    if (!record) return fail(cx, "Socket.sendTo: Socket not initialized");
    SocketUse use(*record);
    if (host::isUndefined(cx, argv[0])) return fail(cx, "Socket.sendTo: host is not defined");
    std::string host = api->valueToBytes(cx, argv[0]);
    uint16_t port = static_cast<uint16_t>(host::toInt32(api->valueToNumber(cx, argv[1])));
    size_t length = 0;
    const char *data = api->valueToBytesN(cx, argv[2], &length);
    // Needed before the send: the system refuses a broadcast from a socket without this option.
    if (host == "*") net::setBroadcast(use.fd());
    uint32_t address = 0;
    ssize_t sent = -1;
    uint16_t localPort = 0;
    bool resolved;
    {
        HostUnlocked unlocked(api, cx);
        resolved = peerAddress(host, net::kBroadcastAddress, &address);
        if (resolved) {
            sent = net::sendDatagram(use.fd(), data, length, address, port);
            // Read after the send, because the system gives an unbound socket its local port when
            // the first datagram leaves.
            net::localPort(use.fd(), &localPort);
        } else {
            // An unknown host costs the script its socket, not just this datagram.
            closeSocket(*record);
        }
    }
    if (!resolved) {
        host::reportErrorWithCode(cx, kHostNotFound, "Socket.sendTo: Can't get host by name on '%s'", host.c_str());
        return 0;
    }
    // Despite its name the property holds this socket's own local port, not the one the datagram
    // went to.
    defineReadOnly(cx, self, "peerPort", api->makeNumber(cx, localPort));
    *rval = api->makeNumber(cx, sent < 0 ? -1 : static_cast<double>(sent));
    return 1;
}

// socket.recvFrom(host, port) -> {ip, port, data}; host and port are what
// the result shows when nothing arrives
int socket_recvFrom(HostContext *cx, HostValue self, int, const HostValue *argv, HostValue *rval) {
    SocketRecord *record = recordOf(cx, self);
    if (!record) return fail(cx, "Socket.recvFrom: Socket not initialized");
    SocketUse use(*record);
    defineReadOnly(cx, self, "host", argv[0]);
    defineReadOnly(cx, self, "port", argv[1]);
    std::string host = api->valueToBytes(cx, argv[0]);
    uint16_t port = static_cast<uint16_t>(host::toInt32(api->valueToNumber(cx, argv[1])));
    uint32_t address = 0;
    bool resolved;
    {
        HostUnlocked unlocked(api, cx);
        // The address and port are starting values that the receive below may overwrite. The host
        // must still resolve, or the socket is closed.
        resolved = peerAddress(host, net::kAnyAddress, &address);
        if (!resolved) closeSocket(*record);
    }
    if (!resolved) {
        host::reportErrorWithCode(cx, kHostNotFound, "Socket.recvFrom: Can't get host by name on '%s'", host.c_str());
        return 0;
    }
    // Allocated through the engine, so it sits between the two suspended blocks.
    EngineBuffer buffer(cx, kDatagramBuffer);
    if (!buffer.data()) return fail(cx, "Socket.recvFrom: Can't malloc");
    ssize_t n;
    {
        HostUnlocked unlocked(api, cx);
        n = net::receiveDatagram(use.fd(), buffer.data(), kDatagramBuffer - 1, &address, &port);
    }
    HostValue result = api->createObject(cx, HOST_NO_VALUE);
    defineField(cx, result, "ip", host::makeUtf8(cx, net::dottedAddress(address)));
    defineField(cx, result, "port", api->makeNumber(cx, port));
    // A failed or timed-out receive gives empty data, not an error.
    defineField(cx, result, "data", api->makeStringN(cx, buffer.data(), n > 0 ? static_cast<size_t>(n) : 0));
    *rval = result;
    return 1;
}

// socket.setSockMulticastOpt({groupAddr, interfaceAddr})
int socket_setSockMulticastOpt(HostContext *cx, HostValue self, int, const HostValue *argv, HostValue *) {
    SocketRecord *record = recordOf(cx, self);
    if (!record) return fail(cx, "Socket.setSockMulticastOpt: Socket not initialized");
    SocketUse use(*record);
    if (use.fd() < 0) return fail(cx, "Socket.setSockMulticastOpt: Socket not initialized");
    // No options means nothing to join, and counts as success.
    if (host::isUndefined(cx, argv[0])) return 1;
    // A missing property reads as the text "undefined", which is then looked up like a host name.
    std::string group = api->readStringProperty(cx, argv[0], "groupAddr", "undefined");
    std::string interfaceText = api->readStringProperty(cx, argv[0], "interfaceAddr", "undefined");
    uint32_t groupAddress = 0;
    bool resolved;
    {
        HostUnlocked unlocked(api, cx);
        resolved = net::resolveHost(group.c_str(), &groupAddress);
    }
    // Unlike in sendTo and recvFrom, a failed lookup leaves the socket open.
    if (!resolved) return fail(cx, "Socket.setSockMulticastOpt: Invalid groupAddr");
    uint32_t interfaceAddress = net::kAnyAddress;
    // The interface has to be given as an address, since it is parsed and not looked up. An empty
    // string keeps the any address, which leaves the choice of interface to the system.
    if (!interfaceText.empty() && !net::parseAddress(interfaceText.c_str(), &interfaceAddress))
        return fail(cx, "Socket.setSockMulticastOpt: Invalid interface address");
    int rc = net::joinMulticastGroup(use.fd(), groupAddress, interfaceAddress);
    if (rc < 0) {
        host::reportErrorWithCode(cx, -rc, "Socket.setSockMulticastOpt: setsockopt(IP_ADD_MEMBERSHIP) fails with errno %d",
                                  -rc);
        return 0;
    }
    return 1;
}

}  // namespace socket_module
