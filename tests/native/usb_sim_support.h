// Shared by the USB tests: fixture paths, a simulated bus built from them,
// and control transfers in a line.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/usb/usb.h"

namespace usb_test {

// Builds a simulated USB bus from fixture files, opens devices on it and turns control transfers
// into strings, so that a test compares a whole answer with one literal. A test makes a bus, opens
// a path on it, then calls transfer(), directly or through getFeature() and setFeature(), which
// just fill in the setup packet. A bus or device that can't be made is recorded as a test failure
// and still returned, so the caller may then hold an empty pointer.
inline std::string fixture(const std::string &name) {
    return std::string(TARVO_SOURCE_DIR) + "/tests/fixtures/usb/" + name;
}
inline std::string defaultUps() { return std::string(TARVO_SOURCE_DIR) + "/package/bin/sim_ups.txt"; }

// A bus whose clock stands still unless a test moves it; it keeps the
// transfers that tests read back.
inline std::shared_ptr<usb::SimBus> makeBus(const std::vector<std::string> &fixtures, const std::string &control = "",
                                            const std::string &log = "", size_t keptTransfers = 20000) {
    usb::SimOptions options;
    options.fixtures = fixtures;
    options.speed = 0;
    options.controlFile = control;
    options.logFile = log;
    options.keptTransfers = keptTransfers;
    std::string problem;
    std::shared_ptr<usb::SimBus> bus = usb::SimBus::create(options, &problem);
    EXPECT_TRUE(bus) << problem;
    return bus;
}

inline std::unique_ptr<usb::Device> openPath(usb::Bus &bus, const std::string &path) {
    std::unique_ptr<usb::Device> device;
    usb::OpenStep step;
    EXPECT_EQ(bus.open(path, &device, &step), 0) << path;
    return device;
}

inline std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline std::string hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 0x0F];
    }
    return out;
}

inline usb::Setup setup(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint16_t length) {
    usb::Setup s;
    s.requestType = requestType;
    s.request = request;
    s.value = value;
    s.index = index;
    s.length = length;
    return s;
}

// One control transfer: the answer's bytes, or "error N".
inline std::string transfer(usb::Device &device, const usb::Setup &s, const std::string &out = "",
                            unsigned timeoutMs = 1000) {
    // The extra byte leaves something to point at even when the length is 0.
    std::string buffer(s.length + 1u, '\0');
    // For a write this puts the data at the front; for a read out is empty and the buffer stays
    // zeroed.
    buffer.replace(0, out.size(), out);
    size_t moved = 0;
    int rc = device.control(s, reinterpret_cast<uint8_t *>(&buffer[0]), timeoutMs, &moved);
    if (rc) return "error " + std::to_string(rc);
    return hex(buffer.substr(0, moved));
}

inline std::string getFeature(usb::Device &device, uint8_t id, unsigned timeoutMs = 1000) {
    // The high byte 3 of the value selects a feature report, the low byte its id. 64 is an upper
    // bound: shorter reports come back at their own length.
    return transfer(device, setup(0xA1, 0x01, 0x0300 | id, 0, 64), "", timeoutMs);
}

inline std::string setFeature(usb::Device &device, uint8_t id, uint16_t offset, const std::string &bytes) {
    // The report id travels as the first data byte and counts in the length: id 0x0D with one
    // value byte makes a length of 2.
    std::string out = static_cast<char>(id) + bytes;
    return transfer(device, setup(0x21, 0x09, 0x0300 | id, offset, static_cast<uint16_t>(out.size())), out);
}

}  // namespace usb_test
