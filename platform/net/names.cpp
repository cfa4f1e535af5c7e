// Name lookups on getaddrinfo and getnameinfo, which are thread-safe where
// the older host-by-name calls are not.
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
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

namespace {

// What a lookup thread hands back; shared with a caller that may have gone.
struct Lookup {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    bool resolved = false;
    uint32_t address = 0;
};

}  // namespace

bool resolveHostWithin(const char *host, uint32_t *address, int64_t timeoutMs) {
    if (parseAddress(host, address)) return true;
    std::shared_ptr<Lookup> lookup = std::make_shared<Lookup>();
    std::string name = host;
    try {
        std::thread([lookup, name] {
            uint32_t found = 0;
            bool resolved = resolveHost(name.c_str(), &found);
            std::lock_guard<std::mutex> hold(lookup->lock);
            lookup->finished = true;
            lookup->resolved = resolved;
            lookup->address = found;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        return false;
    }
    std::unique_lock<std::mutex> hold(lookup->lock);
    lookup->done.wait_for(hold, std::chrono::milliseconds(std::max<int64_t>(timeoutMs, 0)),
                          [&lookup] { return lookup->finished; });
    if (!lookup->resolved) return false;
    *address = lookup->address;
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
