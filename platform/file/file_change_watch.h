// Changes of one file, seen through inotify on its folder rather than on
// the file, since a writer may replace the file by a new one: only events
// that name it count. Nobody polls the file.
#pragma once

#include <string>

namespace file {

class FileChangeWatch {
public:
    enum class Outcome { Changed, TimedOut, Ended };

    // eachWrite: every write counts, not only a file closed after writing,
    // replaced, created, removed or touched.
    FileChangeWatch(const std::string &path, bool eachWrite);
    ~FileChangeWatch();
    FileChangeWatch(const FileChangeWatch &) = delete;
    FileChangeWatch &operator=(const FileChangeWatch &) = delete;

    // False when inotify or the folder could not be had.
    bool watching() const { return watch_ >= 0; }

    // Up to timeoutMs (no limit when negative) for a change since the last
    // call, so that none is lost between two calls. Ended once end() was
    // called or the folder went (removed, moved or unmounted).
    Outcome wait(int timeoutMs);

    // May be called from another thread: a wait in progress returns Ended.
    void end();

private:
    // Reads the pending events: whether one names the file, and whether the
    // folder's watch is gone.
    bool takeEvents();

    std::string name_;
    int inotify_ = -1;
    int watch_ = -1;
    int stop_ = -1;  // an eventfd, set by end()
    bool ended_ = false;
};

}  // namespace file
