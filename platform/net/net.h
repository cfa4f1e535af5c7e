// IPv4 sockets, name lookups and the interface list as the Socket module
// needs them. Addresses are IPv4 in network byte order, ports in host order.
// Calls return 0 (or a count or descriptor) on success and -errno on
// failure; none throws and none touches the script engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace net {

const uint32_t kAnyAddress = 0;           // 0.0.0.0
const uint32_t kBroadcastAddress = ~0u;   // 255.255.255.255

// --- descriptors -------------------------------------------------------------

// A close-on-exec IPv4 stream or datagram socket.
int openSocket(bool stream);
int closeSocket(int fd);
// Ends both directions so that a call blocked on fd in another thread
// returns: accept fails, receives give end of stream.
void shutdownSocket(int fd);

int setReuseAddress(int fd);
int setBroadcast(int fd);
// Send and receive time-out in milliseconds; 0 means none.
int setTimeouts(int fd, int64_t milliseconds);
int setNonBlocking(int fd, bool nonBlocking);
// Waits up to timeoutMs for fd to be readable (or writable): 1 when it is
// (or the peer closed or failed), 0 at the time-out, -errno otherwise.
int waitReady(int fd, bool writable, int64_t timeoutMs);
// Outgoing interface for multicast, then membership of group on it
// (kAnyAddress: any interface).
int joinMulticastGroup(int fd, uint32_t group, uint32_t interfaceAddress);

int bindTo(int fd, uint32_t address, uint16_t port);
int listenOn(int fd, int backlog);
int connectTo(int fd, uint32_t address, uint16_t port);
// The same within timeoutMs (the socket stays blocking afterwards): -ETIMEDOUT past it.
int connectWithin(int fd, uint32_t address, uint16_t port, int64_t timeoutMs);
// The accepted descriptor (close-on-exec) and its peer's address.
int acceptFrom(int fd, uint32_t *peerAddress);
int localPort(int fd, uint16_t *port);

// --- data --------------------------------------------------------------------

// Sends the whole buffer unless the peer fails or a time-out ends it: the
// count sent, or -1 when not even the first byte went out. Never raises
// SIGPIPE.
ssize_t sendAll(int fd, const char *data, size_t length);
// One receive: the count, 0 at end of stream, -errno on time-out or error.
ssize_t receive(int fd, char *buffer, size_t size);
ssize_t sendDatagram(int fd, const char *data, size_t length, uint32_t address, uint16_t port);
// One datagram; the sender's address is written only when one arrived.
ssize_t receiveDatagram(int fd, char *buffer, size_t size, uint32_t *address, uint16_t *port);

// --- names -------------------------------------------------------------------

// The first IPv4 address of a host name or dotted address.
bool resolveHost(const char *host, uint32_t *address);
// The same within timeoutMs: a lookup still running then is left to end
// on its own thread and the host counts as unresolved. A few such threads
// run at most; a lookup that finds none free waits for one within its time.
bool resolveHostWithin(const char *host, uint32_t *address, int64_t timeoutMs);
// Strict dotted-quad parse, no lookup.
bool parseAddress(const char *text, uint32_t *address);
std::string dottedAddress(uint32_t address);
// The computer's name; empty when the system gives none.
std::string hostName();
// The name of an address; 0 or the resolver's (EAI_*) code.
int nameOfAddress(uint32_t address, std::string *name);
// The same within timeoutMs, as resolveHostWithin; EAI_AGAIN past it.
int nameOfAddressWithin(uint32_t address, std::string *name, int64_t timeoutMs);

// --- interfaces --------------------------------------------------------------

enum InterfaceFlag : unsigned {
    kInterfaceUp = 0x01,
    kInterfaceLoopback = 0x02,
    kInterfaceMulticast = 0x04,
    kInterfaceIpv4 = 0x10,
    kInterfaceIpv6 = 0x20,
};

struct InterfaceAddress {
    std::string ip;           // dotted IPv4 unicast address
    std::string name;         // interface name
    std::string description;  // its alias, or its name when it has none
    unsigned flags = 0;       // InterfaceFlag bits
};

// One entry per IPv4 address of every interface, in the system's order;
// empty when the list cannot be read.
std::vector<InterfaceAddress> listInterfaces();

}  // namespace net
