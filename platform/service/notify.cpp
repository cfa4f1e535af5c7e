// The manager's readiness protocol: one datagram of "NAME=value" lines to the
// socket named by NOTIFY_SOCKET ("@" for the abstract namespace).
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "service.h"

namespace service {

namespace {

// Taken out of the environment before main, while the process has one
// thread: no child the agent starts may speak to the manager in its name.
std::string takeNotifySocket() {
    const char *value = std::getenv("NOTIFY_SOCKET");
    std::string socketName = value ? value : "";
    unsetenv("NOTIFY_SOCKET");
    return socketName;
}

const std::string kNotifySocket = takeNotifySocket();

bool addressOf(const std::string &name, sockaddr_un *address, socklen_t *length) {
    if (name.size() < 2 || name.size() >= sizeof address->sun_path || (name[0] != '/' && name[0] != '@')) return false;
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, name.data(), name.size());
    if (name[0] == '@') address->sun_path[0] = '\0';
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    return true;
}

}  // namespace

bool startedByManager() { return !kNotifySocket.empty(); }

bool notify(const char *state) {
    sockaddr_un address;
    socklen_t length;
    if (!addressOf(kNotifySocket, &address, &length)) return false;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    size_t size = std::strlen(state);
    ssize_t sent = sendto(fd, state, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&address), length);
    close(fd);
    return sent == static_cast<ssize_t>(size);
}

}  // namespace service
