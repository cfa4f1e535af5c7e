#include "file_change_watch.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace file {

namespace {

constexpr uint32_t kSettled = IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB;
constexpr uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

}  // namespace

FileChangeWatch::FileChangeWatch(const std::string &path, bool eachWrite) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name_ = slash == std::string::npos ? path : path.substr(slash + 1);
    inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (inotify_ < 0 || stop_ < 0 || name_.empty()) return;
    watch_ = inotify_add_watch(inotify_, folder.c_str(), kSettled | (eachWrite ? IN_MODIFY : 0) | IN_DELETE_SELF | IN_MOVE_SELF);
}

FileChangeWatch::~FileChangeWatch() {
    if (inotify_ >= 0) ::close(inotify_);
    if (stop_ >= 0) ::close(stop_);
}

// Adding one to an eventfd fails only when its counter is full, which ones
// written by end() alone never make it.
void FileChangeWatch::end() {
    uint64_t one = 1;
    if (stop_ >= 0) (void)!::write(stop_, &one, sizeof one);
}

bool FileChangeWatch::takeEvents() {
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    bool changed = false;
    ssize_t n;
    while ((n = ::read(inotify_, buffer, sizeof buffer)) > 0)
        for (char *at = buffer; at < buffer + n;) {
            auto *event = reinterpret_cast<inotify_event *>(at);
            // An overflow lost events, any of which may have named the file.
            changed |= (event->mask & IN_Q_OVERFLOW) || (event->len && name_ == event->name);
            ended_ |= (event->mask & kFolderGone) != 0;
            at += sizeof(inotify_event) + event->len;
        }
    return changed;
}

FileChangeWatch::Outcome FileChangeWatch::wait(int timeoutMs) {
    if (!watching()) return Outcome::Ended;
    // Events of the folder's other files do not count, nor restart the time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (ended_) return Outcome::Ended;
        int left = -1;
        if (timeoutMs >= 0) {
            auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            left = rest.count() > 0 ? static_cast<int>(rest.count()) : 0;
        }
        pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
        int ready = ::poll(fds, 2, left);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || fds[1].revents) {
            ended_ = true;
            return Outcome::Ended;
        }
        if (ready == 0) return Outcome::TimedOut;
        // A change seen with the folder's end still counts: the file changed.
        if (takeEvents()) return Outcome::Changed;
    }
}

}  // namespace file
