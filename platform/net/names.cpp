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

void landed() {
    std::lock_guard<std::mutex> hold(flightLock);
    --inFlight;
    flightFreed.notify_one();
}

struct Answer {
    uint32_t address = 0;
    std::string name;
};

// What a lookup thread hands back; shared with a caller that may have gone.
struct Lookup {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    bool found = false;
    Answer answer;
};

// Runs ask (true when it found something) on a lookup thread of its own
// and waits for it until deadline: the answer, or false when no thread was
// free in time, the lookup did not end in time or found nothing.
template <typename Ask>
bool lookUpBy(std::chrono::steady_clock::time_point deadline, Ask ask, Answer *answer) {
    {
        std::unique_lock<std::mutex> hold(flightLock);
        if (!flightFreed.wait_until(hold, deadline, [] { return inFlight < kLookupsInFlight; })) return false;
        ++inFlight;
    }
    std::shared_ptr<Lookup> lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, ask] {
            Answer found;
            bool ok = ask(&found);
            {
                std::lock_guard<std::mutex> hold(lookup->lock);
                lookup->finished = true;
                lookup->found = ok;
                lookup->answer = found;
                lookup->done.notify_all();
            }
            landed();
        }).detach();
    } catch (const std::system_error &) {
        landed();
        return false;
    }
    std::unique_lock<std::mutex> hold(lookup->lock);
    if (!lookup->done.wait_until(hold, deadline, [&lookup] { return lookup->finished; }) || !lookup->found) return false;
    *answer = lookup->answer;
    return true;
}

std::chrono::steady_clock::time_point deadlineIn(int64_t timeoutMs) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<int64_t>(timeoutMs, 0));
}

}  // namespace

bool resolveHostWithin(const char *host, uint32_t *address, int64_t timeoutMs) {
    if (parseAddress(host, address)) return true;
    std::string name = host;
    Answer answer;
    if (!lookUpBy(deadlineIn(timeoutMs), [name](Answer *found) { return resolveHost(name.c_str(), &found->address); },
                  &answer))
        return false;
    *address = answer.address;
    return true;
}

int nameOfAddressWithin(uint32_t address, std::string *name, int64_t timeoutMs) {
    Answer answer;
    if (!lookUpBy(deadlineIn(timeoutMs), [address](Answer *found) { return nameOfAddress(address, &found->name) == 0; },
                  &answer))
        return EAI_AGAIN;
    *name = answer.name;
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
