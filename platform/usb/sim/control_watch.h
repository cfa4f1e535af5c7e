// Watches the simulator's control file, so that a line appended to it
// reaches the simulated bus as it arrives, with nobody polling the file.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "platform/file/file_change_watch.h"

namespace usb::sim {

class ControlWatch {
public:
    // changed runs on the watch's own thread after each change of the file
    // (written, replaced or created), and once more when the watch ends by
    // itself (its folder went), so that the owner reads the file one last
    // time and polls it from then on. The watch ends with the object.
    ControlWatch(const std::string &path, std::function<void()> changed);
    ~ControlWatch();
    ControlWatch(const ControlWatch &) = delete;
    ControlWatch &operator=(const ControlWatch &) = delete;

    // False when inotify could not be had or the watch has ended: then only
    // polling sees the file.
    bool watching() const { return watching_.load(); }

private:
    std::function<void()> changed_;
    file::FileChangeWatch watch_;
    std::atomic<bool> watching_{false};
    std::atomic<bool> closing_{false};
    std::thread thread_;
};

}  // namespace usb::sim
