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

// Lookups that a caller stopped waiting for run on until the resolver gives
// up; no more than this many run at once, so that a silent name server
// costs a few threads, not one per question.
const int kLookupsInFlight = 4;

std::mutex flightLock;
std::condition_variable flightFreed;
int inFlight = 0;

// What a lookup thread hands back; shared with a caller that may have gone.
struct Lookup {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    bool found = false;
    uint32_t address = 0;
    std::string name;
};

// Runs ask (true when it found something) on a lookup thread of its own
// and waits for it until deadline: the lookup's result, or null when no
// thread was free in time or the lookup did not end in time.
template <typename Ask>
std::shared_ptr<Lookup> lookUpBy(std::chrono::steady_clock::time_point deadline, Ask ask) {
    {
        std::unique_lock<std::mutex> hold(flightLock);
        if (!flightFreed.wait_until(hold, deadline, [] { return inFlight < kLookupsInFlight; })) return nullptr;
        ++inFlight;
    }
    std::shared_ptr<Lookup> lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, ask] {
            Lookup result;
            bool found = ask(&result);
            {
                std::lock_guard<std::mutex> hold(lookup->lock);
                lookup->finished = true;
                lookup->found = found;
                lookup->address = result.address;
                lookup->name = result.name;
                lookup->done.notify_all();
            }
            std::lock_guard<std::mutex> hold(flightLock);
            --inFlight;
            flightFreed.notify_one();
        }).detach();
    } catch (const std::system_error &) {
        std::lock_guard<std::mutex> hold(flightLock);
        --inFlight;
        return nullptr;
    }
    std::unique_lock<std::mutex> hold(lookup->lock);
    if (!lookup->done.wait_until(hold, deadline, [&lookup] { return lookup->finished; }) || !lookup->found) return nullptr;
    return lookup;
}

std::chrono::steady_clock::time_point deadlineIn(int64_t timeoutMs) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<int64_t>(timeoutMs, 0));
}

}  // namespace

bool resolveHostWithin(const char *host, uint32_t *address, int64_t timeoutMs) {
    if (parseAddress(host, address)) return true;
    std::string name = host;
    std::shared_ptr<Lookup> lookup =
        lookUpBy(deadlineIn(timeoutMs), [name](Lookup *result) { return resolveHost(name.c_str(), &result->address); });
    if (!lookup) return false;
    *address = lookup->address;
    return true;
}

int nameOfAddressWithin(uint32_t address, std::string *name, int64_t timeoutMs) {
    std::shared_ptr<Lookup> lookup = lookUpBy(
        deadlineIn(timeoutMs), [address](Lookup *result) { return nameOfAddress(address, &result->name) == 0; });
    if (!lookup) return EAI_AGAIN;
    *name = lookup->name;
    return 0;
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
