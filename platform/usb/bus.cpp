// The process's USB bus: chosen once from the environment, replaceable by
// tests.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "usb.h"

namespace usb {

namespace {

std::mutex guard;
std::shared_ptr<Bus> current;

std::shared_ptr<Bus> fromEnvironment() {
    if (!simulatedBackend()) return makeLibusbBus();
    std::string problem;
    std::shared_ptr<Bus> simulated = SimBus::create(SimBus::optionsFromEnvironment(), &problem);
    if (simulated) return simulated;
    std::fprintf(stderr, "tarvo: USB simulator: %s; the bus stays empty\n", problem.c_str());
    return SimBus::create(SimOptions(), &problem);
}

}  // namespace

bool simulatedBackend() {
    const char *kind = std::getenv("TARVO_USB_BACKEND");
    return kind && std::strcmp(kind, "sim") == 0;
}

std::shared_ptr<Bus> bus() {
    std::lock_guard<std::mutex> lock(guard);
    if (!current) current = fromEnvironment();
    return current;
}

void setBus(std::shared_ptr<Bus> replacement) {
    std::lock_guard<std::mutex> lock(guard);
    current = std::move(replacement);
}

}  // namespace usb
