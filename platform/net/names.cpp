// Name lookups on getaddrinfo and getnameinfo, which are thread-safe where
// the older host-by-name calls are not.
#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net.h"

namespace net {

bool resolveHost(const char *host, uint32_t *address) {
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &list) != 0 || !list) return false;
    *address = reinterpret_cast<const sockaddr_in *>(list->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(list);
    return true;
}

bool parseAddress(const char *text, uint32_t *address) {
    in_addr parsed;
    if (inet_pton(AF_INET, text, &parsed) != 1) return false;
    *address = parsed.s_addr;
    return true;
}

std::string dottedAddress(uint32_t address) {
    char text[INET_ADDRSTRLEN];
    in_addr in{address};
    return inet_ntop(AF_INET, &in, text, sizeof text) ? text : "";
}

std::string hostName() {
    char name[256];
    if (gethostname(name, sizeof name) != 0) return "";
    name[sizeof name - 1] = '\0';
    return name;
}

int nameOfAddress(uint32_t address, std::string *name) {
    sockaddr_in sin;
    std::memset(&sin, 0, sizeof sin);
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = address;
    char host[NI_MAXHOST];
    char service[32];
    int rc = getnameinfo(reinterpret_cast<const sockaddr *>(&sin), sizeof sin, host, sizeof host, service,
                         sizeof service, NI_NUMERICSERV);
    if (rc == 0) *name = host;
    return rc;
}

}  // namespace net
