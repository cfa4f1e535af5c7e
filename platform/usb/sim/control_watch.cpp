/*
 * One thread blocks on the file watch and runs the callback after each change, until the
 * destructor ends the watch and joins it.
 */
#include "control_watch.h"

namespace usb::sim {

ControlWatch::ControlWatch(const std::string &path, std::function<void()> changed)
    : changed_(std::move(changed)), watch_(path, true) {
    if (!watch_.watching()) return;
    watching_ = true;
    thread_ = std::thread([this] {
        while (watch_.wait(-1) == file::FileChangeWatch::Outcome::Changed) changed_();
        watching_ = false;
        if (!closing_) changed_();
    });
}

ControlWatch::~ControlWatch() {
    if (!thread_.joinable()) return;
    // Set before the watch ends, so that the thread leaves without the last callback.
    closing_ = true;
    watch_.end();
    thread_.join();
}

}  // namespace usb::sim
