// Watches the simulator's control file, so that a line appended to it
// reaches the simulated bus as it arrives, with nobody polling the file.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "platform/file/file_change_watch.h"

namespace usb::sim {

class ControlWatch {
public:
    // changed runs on the watch's own thread after each change of the file
    // (written, replaced or created); the watch ends with the object.
    ControlWatch(const std::string &path, std::function<void()> changed);
    ~ControlWatch();
    ControlWatch(const ControlWatch &) = delete;
    ControlWatch &operator=(const ControlWatch &) = delete;

    // False when inotify could not be had: then only polling sees the file.
    bool watching() const { return thread_.joinable(); }

private:
    std::function<void()> changed_;
    file::FileChangeWatch watch_;
    std::thread thread_;
};

}  // namespace usb::sim
