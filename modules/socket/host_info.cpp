// What scripts learn about this computer and other hosts: its name and
// address, forward and reverse lookups, and the interface list.
#include <string>

#include "platform/net/net.h"
#include "socket_module.h"

namespace socket_module {

namespace {

// Digits and dots only, exactly three dots, no group of four digits; empty
// groups pass ("1..2.3").
bool isDottedQuad(const std::string &text) {
    int dots = 0;
    int digitsLeft = 3;
    for (char c : text) {
        if (c == '.') {
            ++dots;
            digitsLeft = 3;
        } else if (c >= '0' && c <= '9') {
            if (--digitsLeft < 0) return false;
        } else {
            return false;
        }
    }
    return dots == 3;
}

// The name of a dotted address, kept only when it differs from the address
// and resolves again, both by deadline when it is above 0; empty otherwise.
std::string checkedNameOf(const std::string &dotted, int64_t deadline) {
    uint32_t address = 0;
    std::string name;
    if (!net::parseAddress(dotted.c_str(), &address)) return "";
    int rc = deadline > 0 ? net::nameOfAddressWithin(address, &name, deadline - steadyMs())
                          : net::nameOfAddress(address, &name);
    uint32_t again = 0;
    if (rc != 0 || name == dotted || !resolveBy(name.c_str(), &again, deadline)) return "";
    return name;
}

}  // namespace

// Socket.getHostName() -> name, empty when the system gives none
int socket_getHostName(HostContext *cx, HostValue, int, const HostValue *, HostValue *rval) {
    std::string name;
    {
        HostUnlocked unlocked(api, cx);
        name = net::hostName();
    }
    *rval = host::makeUtf8(cx, name);
    return 1;
}

// Socket.getLocalAddress() -> dotted address of the host name, or undefined
int socket_getLocalAddress(HostContext *cx, HostValue, int, const HostValue *, HostValue *rval) {
    uint32_t address = 0;
    std::string name;
    bool resolved;
    {
        HostUnlocked unlocked(api, cx);
        name = net::hostName();
        resolved = !name.empty() && net::resolveHost(name.c_str(), &address);
    }
    if (resolved) *rval = host::makeUtf8(cx, net::dottedAddress(address));
    return 1;
}

// Socket.getHostInfos(host [, seconds]) -> {host, ip}: a reverse lookup for
// a dotted quad, else a forward one, within seconds when given; what does
// not resolve (in time) stays absent
int socket_getHostInfos(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    std::string given = api->valueToBytes(cx, argv[0]);
    int64_t deadline = deadlineOf(cx, argv[1]);
    bool reverse = isDottedQuad(given);
    std::string name;
    uint32_t address = 0;
    bool resolved = false;
    // Both lookups may wait on the network: neither holds the engine.
    {
        HostUnlocked unlocked(api, cx);
        if (reverse) name = checkedNameOf(given, deadline);
        else resolved = resolveBy(given.c_str(), &address, deadline);
    }
    HostValue infos = api->createObject(cx, HOST_NO_VALUE);
    if (reverse) {
        if (!name.empty()) defineField(cx, infos, "host", host::makeUtf8(cx, name));
        defineField(cx, infos, "ip", argv[0]);
    } else {
        defineField(cx, infos, "host", argv[0]);
        if (resolved) defineField(cx, infos, "ip", host::makeUtf8(cx, net::dottedAddress(address)));
    }
    *rval = infos;
    return 1;
}

// Socket.getIfList() -> [{ip, name, description, flags}], one per IPv4 address
int socket_getIfList(HostContext *cx, HostValue, int, const HostValue *, HostValue *rval) {
    std::vector<net::InterfaceAddress> interfaces = net::listInterfaces();
    HostValue list = api->JS_NewArrayObject(cx, 0, nullptr);
    unsigned index = 0;
    for (const net::InterfaceAddress &item : interfaces) {
        HostValue entry = api->createObject(cx, HOST_NO_VALUE);
        defineField(cx, entry, "ip", host::makeUtf8(cx, item.ip));
        defineField(cx, entry, "name", host::makeUtf8(cx, item.name));
        defineField(cx, entry, "description", host::makeUtf8(cx, item.description));
        defineField(cx, entry, "flags", api->makeNumber(cx, item.flags));
        api->JS_SetElement(cx, list, index++, entry);
    }
    *rval = list;
    return 1;
}

}  // namespace socket_module
