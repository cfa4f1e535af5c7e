// The control file's folder is watched rather than the file, since a test
// may replace the file by a new one; only events that name it count.
#include "sim_control_watch.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace usb::sim {

namespace {

// Reports changes of one file through a callback that runs on a separate thread. The constructor
// sets up an inotify watch and an eventfd, then starts run, which polls both until the destructor
// writes to the eventfd. If the set-up fails, no thread starts and no change is reported.
constexpr uint32_t kChanges = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO;

}  // namespace

ControlWatch::ControlWatch(const std::string &path, std::function<void()> changed) : changed_(std::move(changed)) {
    size_t slash = path.rfind('/');
    // "/tmp/ctl" is watched as "/tmp"; "/ctl" needs the special case, as its substring would be
    // empty.
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    stop_ = eventfd(0, EFD_CLOEXEC);
    if (inotify_ < 0 || stop_ < 0 || inotify_add_watch(inotify_, folder.c_str(), kChanges) < 0) return;
    thread_ = std::thread(&ControlWatch::run, this, name);
}

ControlWatch::~ControlWatch() {
    if (thread_.joinable()) {
        uint64_t one = 1;
        // The poll has no timeout, so joining without a delivered wake-up could block for ever.
        if (::write(stop_, &one, sizeof one) == sizeof one) thread_.join();
        else thread_.detach();
    }
    if (inotify_ >= 0) ::close(inotify_);
    if (stop_ >= 0) ::close(stop_);
}

void ControlWatch::run(const std::string &name) {
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
        // After EINTR both revents are still zero, so the loop simply polls again.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents) return;
        if (!fds[0].revents) continue;
        bool ours = false;
        ssize_t n;
        // The descriptor is non-blocking, so read fails once the queue is empty, and a burst of
        // events gives one callback.
        while ((n = ::read(inotify_, buffer, sizeof buffer)) > 0)
            for (char *at = buffer; at < buffer + n;) {
                auto *event = reinterpret_cast<inotify_event *>(at);
                ours |= event->len && name == event->name;
                at += sizeof(inotify_event) + event->len;
            }
        if (ours) changed_();
    }
}

}  // namespace usb::sim
