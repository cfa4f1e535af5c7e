// Children started without a wait would stay zombies for the agent's whole
// life. A SIGCHLD handler collects exactly the children listed here, by pid,
// so that a caller waiting for its own child always gets that child's status.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <sys/wait.h>
#include <thread>

#include "process.h"

namespace process {

namespace {

// Lock-free slots, as the signal handler reads them; 0 is a free slot.
std::atomic<pid_t> released[1024];
std::once_flag handlerInstalled;

void collectEnded() {
    for (std::atomic<pid_t> &slot : released) {
        pid_t pid = slot.load();
        if (pid <= 0) continue;
        pid_t rc = waitpid(pid, nullptr, WNOHANG);
        if (rc == pid || (rc < 0 && errno == ECHILD)) slot.compare_exchange_strong(pid, 0);
    }
}

void onChildEnded(int) {
    int saved = errno;
    collectEnded();
    errno = saved;
}

void installHandler() {
    struct sigaction action = {};
    action.sa_handler = onChildEnded;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &action, nullptr);
}

bool list(pid_t pid) {
    for (std::atomic<pid_t> &slot : released) {
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, pid)) return true;
    }
    return false;
}

}  // namespace

void releaseChild(pid_t pid) {
    std::call_once(handlerInstalled, installHandler);
    if (!list(pid)) {
        // Every slot taken: this one child gets a waiter of its own.
        std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
        return;
    }
    // The child may have ended before it was listed, its signal already gone.
    collectEnded();
}

}  // namespace process
