// The interface list on getifaddrs. Linux has no adapter description; an
// interface's alias (ifalias) stands in for it.
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "net.h"

namespace net {

namespace {

std::string firstLineOf(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool ipv6Enabled(const std::string &name) {
    std::ifstream in("/proc/sys/net/ipv6/conf/" + name + "/disable_ipv6");
    // Starts as disabled; when the file is missing the extraction fails, so a system without IPv6
    // gives false.
    int disabled = 1;
    return in >> disabled && disabled == 0;
}

unsigned flagsOf(const ifaddrs &entry, const std::string &name) {
    // Set without a test because listInterfaces passes AF_INET entries only. A running loopback
    // with IPv6 and no multicast gives 0x10 | 0x01 | 0x02 | 0x20 = 0x33.
    unsigned flags = kInterfaceIpv4;
    if ((entry.ifa_flags & IFF_UP) && (entry.ifa_flags & IFF_RUNNING)) flags |= kInterfaceUp;
    if (entry.ifa_flags & IFF_LOOPBACK) flags |= kInterfaceLoopback;
    if (entry.ifa_flags & IFF_MULTICAST) flags |= kInterfaceMulticast;
    if (ipv6Enabled(name)) flags |= kInterfaceIpv6;
    return flags;
}

}  // namespace

std::vector<InterfaceAddress> listInterfaces() {
    std::vector<InterfaceAddress> list;
    ifaddrs *all = nullptr;
    if (getifaddrs(&all) != 0) return list;
    for (const ifaddrs *entry = all; entry; entry = entry->ifa_next) {
        // An interface without an address can have a null ifa_addr, so that is tested before the
        // family is read. An interface with two IPv4 addresses gives two items.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        // A labelled secondary address ("eth0:1") belongs to its interface.
        std::string name(entry->ifa_name, std::strcspn(entry->ifa_name, ":"));
        InterfaceAddress item;
        item.ip = dottedAddress(reinterpret_cast<const sockaddr_in *>(entry->ifa_addr)->sin_addr.s_addr);
        item.name = name;
        // The path needs the name without its label: "eth0:1" has no folder of its own under
        // /sys/class/net. A missing or empty alias reads as an empty line, replaced by the name
        // below.
        item.description = firstLineOf("/sys/class/net/" + name + "/ifalias");
        if (item.description.empty()) item.description = name;
        item.flags = flagsOf(*entry, name);
        list.push_back(item);
    }
    freeifaddrs(all);
    return list;
}

}  // namespace net
