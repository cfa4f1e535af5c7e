// The process's USB bus: chosen once from the environment, replaceable by
// tests.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "libusb_calls.h"

namespace usb {

namespace {

std::mutex guard;
std::shared_ptr<Bus> current;
std::shared_ptr<SimBus> simulator;  // behind current, reached directly or through libusb

// "sim-libusb": the simulated devices reached through the libusb back end.
std::shared_ptr<Bus> fromEnvironment() {
    if (!simulatedBackend()) return makeLibusbBus();
    bool throughLibusb = std::strcmp(std::getenv("TARVO_USB_BACKEND"), "sim-libusb") == 0;
    std::string problem;
    simulator = SimBus::create(SimBus::optionsFromEnvironment(), &problem);
    if (!simulator) {
        std::fprintf(stderr, "tarvo: USB simulator: %s; the bus stays empty\n", problem.c_str());
        simulator = SimBus::create(SimOptions(), &problem);
    }
    if (throughLibusb) return makeLibusbBus(simulatedLibusbCalls(simulator));
    return simulator;
}

}  // namespace

bool simulatedBackend() {
    const char *kind = std::getenv("TARVO_USB_BACKEND");
    return kind && (std::strcmp(kind, "sim") == 0 || std::strcmp(kind, "sim-libusb") == 0);
}

std::shared_ptr<Bus> bus() {
    std::lock_guard<std::mutex> lock(guard);
    if (!current) current = fromEnvironment();
    return current;
}

void setBus(std::shared_ptr<Bus> replacement) {
    std::lock_guard<std::mutex> lock(guard);
    simulator = std::dynamic_pointer_cast<SimBus>(replacement);
    current = std::move(replacement);
}

std::shared_ptr<SimBus> simulatedBus() {
    bus();
    std::lock_guard<std::mutex> lock(guard);
    return simulator;
}

}  // namespace usb
