#include "control_watch.h"

namespace usb::sim {

ControlWatch::ControlWatch(const std::string &path, std::function<void()> changed)
    : changed_(std::move(changed)), watch_(path, true) {
    if (!watch_.watching()) return;
    thread_ = std::thread([this] {
        while (watch_.wait(-1) == file::FileChangeWatch::Outcome::Changed) changed_();
    });
}

ControlWatch::~ControlWatch() {
    if (!thread_.joinable()) return;
    watch_.end();
    thread_.join();
}

}  // namespace usb::sim
