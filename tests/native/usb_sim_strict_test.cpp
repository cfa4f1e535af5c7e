// What the simulator refuses or does as the kernel and a real device would,
// so that code that passes against it also works on hardware.
#include <chrono>
#include <functional>
#include <thread>

#include "temp_folder.h"
#include "usb_sim_support.h"

namespace {

using namespace usb_test;

struct StrictCase {
    const char *name;
    const char *fixture;
    std::function<std::string(usb::SimBus &bus, usb::Device &device)> act;
    const char *expected;
};

// Results joined in the order given (a braced list is evaluated in order,
// unlike the operands of +).
std::string lines(std::initializer_list<std::string> results) {
    std::string out;
    for (const std::string &r : results) out += (out.empty() ? "" : " | ") + r;
    return out;
}

std::string run(usb::SimBus &bus, const std::string &line) {
    std::string problem;
    return bus.command(line, &problem) ? "" : problem;
}

std::string readPipe(usb::Device &device, size_t length) {
    std::string buffer(length, '\0');
    size_t moved = 0;
    int rc = device.readPipe(reinterpret_cast<uint8_t *>(&buffer[0]), length, 200, &moved);
    return rc ? "error " + std::to_string(rc) : hex(buffer.substr(0, moved));
}

// The byte that follows the first item of that tag, or -1.
int itemData(const std::string &descriptor, uint8_t tag) {
    size_t at = descriptor.find(static_cast<char>(tag));
    return at == std::string::npos || at + 1 >= descriptor.size() ? -1 : static_cast<unsigned char>(descriptor[at + 1]);
}

const StrictCase kStrictCases[] = {
    {"ClassRequestsToAnotherInterfaceFail", "compact_ups.txt",
     [](usb::SimBus &, usb::Device &d) {
         return lines({transfer(d, setup(0xA1, 0x01, 0x030D, 2, 64)), setFeature(d, 0x0D, 2, "\x1e"),
                       transfer(d, setup(0xA1, 0x01, 0x030D, 0x0100, 64))});
     },
     "error 31 | error 31 | 0d 14"},
    {"APartOfAReportIsRefused", "compact_ups.txt",
     [](usb::SimBus &, usb::Device &d) {
         return lines({setFeature(d, 0x31, 0, std::string("\x0a\x00", 2)), getFeature(d, 0x31)});
     },
     "error 31 | 31 ff ff ff ff"},
    {"ASecondOpenIsBusyUntilTheFirstCloses", "compact_ups.txt",
     [](usb::SimBus &bus, usb::Device &) {
         std::unique_ptr<usb::Device> second;
         usb::OpenStep step = usb::OpenStep::open;
         int rc = bus.open("sim-usb:0", &second, &step);
         return std::to_string(rc) + (step == usb::OpenStep::claim ? " at claim" : " elsewhere");
     },
     "170 at claim"},
    {"AShortPipeBufferOverflowsAndLosesTheReport", "compact_ups.txt",
     [](usb::SimBus &bus, usb::Device &d) {
         run(bus, "mains off");
         return lines({readPipe(d, 1), readPipe(d, 64)});
     },
     "error 122 | error 121"},
    {"ReportZeroHasNoIdByteOnTheWire", "plain_reports_ups.txt",
     [](usb::SimBus &, usb::Device &d) {
         std::string image = std::string("\x02\x03\x05\x64\xb0\x04\x28\xff\xff\x1e\x00", 11);
         return lines({transfer(d, setup(0xA1, 0x01, 0x0300, 0, 64)), transfer(d, setup(0x21, 0x09, 0x0300, 0, 11), image),
                       transfer(d, setup(0xA1, 0x01, 0x0300, 0, 64))});
     },
     "02 03 05 64 b0 04 28 ff ff ff ff | 02 03 05 64 b0 04 28 ff ff 1e 00 | 02 03 05 64 b0 04 28 ff ff 1e 00"},
    {"FirmwareLimitsAreShortUnsignedNumbers", "firmware_limits_ups.txt",
     [](usb::SimBus &bus, usb::Device &) {
         std::string descriptor = bus.reportDescriptor(0);
         // The first Logical Maximum items: one byte 0xFF, then 0x01.
         return std::to_string(itemData(descriptor, 0x25)) + " " + std::to_string(descriptor.find("\x26\xff\xff") != std::string::npos);
     },
     "255 1"},
    {"TheHidDescriptorRequestCanGoUnanswered", "firmware_limits_ups.txt",
     [](usb::SimBus &, usb::Device &d) {
         std::string config = transfer(d, setup(0x80, 6, 0x0200, 0, 34));
         return lines({transfer(d, setup(0x81, 6, 0x2100, 0, 9)), config.substr(54, 8)});
     },
     "error 31 | 09 21 11"},
    // Interrupt packets are 64 bytes: a short packet or a full buffer ends a
    // read, a packet longer than the room left overflows.
    {"OnlyInputReportsGoOutOnTheInterruptPipe", "long_input_ups.txt",
     [](usb::SimBus &bus, usb::Device &d) {
         run(bus, "set UPS.PowerSummary.RemainingCapacityLimit 30");
         std::string feature = readPipe(d, 64);
         run(bus, "mains off");
         return lines({feature, readPipe(d, 64)});
     },
     "error 121 | 06 06"},
    {"AReportLongerThanAPacketFillsOneReadWithRoomForIt", "long_input_ups.txt",
     [](usb::SimBus &bus, usb::Device &d) {
         run(bus, "set UPS.PowerSummary.Voltage 9");
         std::string report = readPipe(d, 101);
         return report.substr(0, 8) + " " + std::to_string((report.size() + 1) / 3) + " bytes";
     },
     "40 09 02 101 bytes"},
    {"AFullBufferCutsAReportThatGoesOnInTheNextRead", "long_input_ups.txt",
     [](usb::SimBus &bus, usb::Device &d) {
         run(bus, "set UPS.PowerSummary.Voltage 9");
         std::string first = readPipe(d, 64), rest = readPipe(d, 64);
         return std::to_string((first.size() + 1) / 3) + " " + std::to_string((rest.size() + 1) / 3) + " " +
                rest.substr(0, 2) + " | " + readPipe(d, 64);
     },
     "64 37 02 | error 121"},
    {"APacketPastTheBufferOverflowsAndLosesTheReport", "long_input_ups.txt",
     [](usb::SimBus &bus, usb::Device &d) {
         run(bus, "set UPS.PowerSummary.Voltage 9");
         return lines({readPipe(d, 80), readPipe(d, 101)});
     },
     "error 122 | error 121"},
    {"AnInputReportWithoutIdHasNoIdByte", "plain_reports_ups.txt",
     [](usb::SimBus &bus, usb::Device &d) {
         run(bus, "mains off");
         return readPipe(d, 64);
     },
     "02"},  // one data byte: ACPresent 0, Discharging 1
    {"StatusBitsSetByCommandHold", "compact_ups.txt",
     [](usb::SimBus &bus, usb::Device &d) {
         run(bus, "set UPS.PowerSummary.PresentStatus.Discharging 1");
         run(bus, "advance 5");
         std::string held = getFeature(d, 0x06);
         run(bus, "mains off");
         run(bus, "mains on");
         return lines({held, getFeature(d, 0x06)});
     },
     "06 07 | 06 05"},
};

class UsbSimStrict : public ::testing::TestWithParam<StrictCase> {};

TEST_P(UsbSimStrict, AsTheKernelAndADevice) {
    const StrictCase &c = GetParam();
    auto bus = makeBus({fixture(c.fixture)});
    auto device = openPath(*bus, "sim-usb:0");
    ASSERT_TRUE(device);
    EXPECT_EQ(c.act(*bus, *device), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, UsbSimStrict, ::testing::ValuesIn(kStrictCases),
                         [](const ::testing::TestParamInfo<StrictCase> &info) { return std::string(info.param.name); });

// An unplug written to the control file ends a delayed transfer at once,
// not after its delay: the watch wakes the waiting transfer. The delay is a
// minute, twice the bound, which no slow machine reaches.
TEST(UsbSimStrictTiming, AnUnplugInTheControlFileEndsADelayedTransferAtOnce) {
    TempFolder folder;
    std::string control = folder.write("usb.ctl", "delay F013 60000\n");
    auto bus = makeBus({fixture("compact_ups.txt")}, control);
    auto device = openPath(*bus, "sim-usb:0");
    std::thread unplug([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        folder.write("usb.ctl", "delay F013 60000\nunplug\n");
    });
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(getFeature(*device, 0x0D, 90000), "error 1167");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    unplug.join();
    // The unplug let go of the claim: the device plugged in again opens.
    EXPECT_EQ(run(*bus, "plug"), "");
    EXPECT_TRUE(openPath(*bus, "sim-usb:0"));
}

// A read waiting on the interrupt pipe gets the report of a control line as
// the line arrives, long before its time-out.
TEST(UsbSimStrictTiming, AWaitingPipeReadGetsTheReportOfAControlLineAsItArrives) {
    TempFolder folder;
    std::string control = folder.write("usb.ctl", "");
    auto bus = makeBus({fixture("compact_ups.txt")}, control);
    auto device = openPath(*bus, "sim-usb:0");
    std::thread cut([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        folder.write("usb.ctl", "mains off\n");
    });
    auto started = std::chrono::steady_clock::now();
    std::string buffer(64, '\0');
    size_t moved = 0;
    EXPECT_EQ(device->readPipe(reinterpret_cast<uint8_t *>(&buffer[0]), buffer.size(), 60000, &moved), 0);
    EXPECT_EQ(hex(buffer.substr(0, moved)), "06 06");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    cut.join();
}

}  // namespace
