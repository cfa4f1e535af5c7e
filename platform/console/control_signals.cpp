// Signals arrive on any thread at any moment, where no script may run; the
// handler only writes the signal's number to a pipe, and a watcher thread
// turns it into an event for the handler the module installed.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "console.h"

namespace console {

namespace {

int wakeUp[2] = {-1, -1};
ControlHandler installed;

void onSignal(int signal) {
    int saved = errno;
    unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe drops the signal: events are already waiting to be seen.
    ssize_t ignored = write(wakeUp[1], &number, 1);
    (void)ignored;
    errno = saved;
}

ControlEvent eventFor(int signal) {
    switch (signal) {
    case SIGINT: return ControlEvent::interrupt;
    case SIGQUIT: return ControlEvent::quit;
    case SIGHUP: return ControlEvent::hangUp;
    default: return ControlEvent::terminate;
    }
}

void watch() {
    for (;;) {
        unsigned char number;
        ssize_t n = read(wakeUp[0], &number, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        installed(eventFor(number));
    }
}

bool start(ControlHandler handler) {
    if (pipe2(wakeUp, O_CLOEXEC) != 0) return false;
    fcntl(wakeUp[1], F_SETFL, O_NONBLOCK);
    installed = handler;
    try {
        std::thread(watch).detach();
    } catch (const std::system_error &) {
        close(wakeUp[0]);
        close(wakeUp[1]);
        return false;
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) sigaction(signal, &action, nullptr);
    return true;
}

}  // namespace

bool installControlHandler(ControlHandler handler) {
    static std::once_flag once;
    static bool running = false;
    std::call_once(once, [handler] { running = start(handler); });
    return running;
}

}  // namespace console
