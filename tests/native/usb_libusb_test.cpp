// The libusb back end over the simulated bus through its call table: every
// error it maps, injected with the simulator's "fail" lines, reaches scripts
// as the USB class's message, and the call after it works again.
#include <chrono>
#include <future>
#include <thread>

#include "platform/usb/libusb_calls.h"
#include "script_fixture.h"
#include "usb_sim_support.h"

namespace {

using namespace usb_test;
using testing_host::run;

class UsbLibusbTable : public ::testing::Test {
protected:
    void SetUp() override {
        sim_ = makeBus({fixture("compact_ups.txt"), fixture("bus_devices.txt")});
        usb::setBus(usb::makeLibusbBus(usb::simulatedLibusbCalls(sim_)));
        run("if (this.ups) usb.close(ups); usb = new USB(); ups = usb.enumerate()[0];");
    }
    void TearDown() override {
        run("usb.close(ups)");
        usb::setBus(nullptr);
    }
    void command(const std::string &line) {
        std::string problem;
        ASSERT_TRUE(sim_->command(line, &problem)) << problem;
    }

    std::shared_ptr<usb::SimBus> sim_;
};

const char kGetReport[] = "usb.send(ups, { requestType: 0xA1, request: 1, value: 0x030D, length: 8, timeout: 500 })";
const char kReadPipe[] = "usb.getAnswer(ups, { length: 64, timeout: 300 })";

bool endsWith(const std::string &text, const std::string &end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string codes(const std::string &script) {
    return run("var s = " + script + ", o = []; for (var i = 0; i < s.length; i++) o.push(s.charCodeAt(i)); o.join(' ')");
}

TEST_F(UsbLibusbTable, ListsTheSimulatedDevicesByBusAndPort) {
    EXPECT_EQ(run("var l = usb.enumerate(), o = []; for (var i = 0; i < l.length; i++)"
                  " o.push(l[i]._devicePath + ' ' + l[i].idVendor.toString(16) + ' ' + l[i].hid); o.join(', ')"),
              "usb:1-1 f0b0 1, usb:1-3 46d 1, usb:1-5 1a86 1, usb:1-6 abcd 0");
    EXPECT_EQ(run("usb.open(ups) + ' ' + ups.interfaceNumber"), "true 0");
    EXPECT_EQ(codes(kGetReport), "13 20");
}

TEST_F(UsbLibusbTable, InjectedErrorsGiveTheMappedMessagesAndPassOff) {
    const struct {
        const char *fail;
        const char *script;
        const char *message;
    } cases[] = {
        {"fail open access", "usb.open(ups)", "USB.open: Failed to open device: Error 5"},
        {"fail open no_device", "usb.open(ups)", "USB.open: Failed to open device: Error 1167"},
        {"fail claim busy", "usb.open(ups)", "USB.open: Failed to initialize WinUSB: Error 170"},
        {"fail control timeout", kGetReport, "timeout: 500 ms}: Error 121"},
        {"fail control pipe", kGetReport, "timeout: 500 ms}: Error 31"},
        {"fail control io", kGetReport, "timeout: 500 ms}: Error 31"},
        {"fail control no_device", kGetReport, "timeout: 500 ms}: Error 1167"},
        {"fail control overflow", kGetReport, "timeout: 500 ms}: Error 122"},
        {"fail interrupt overflow", kReadPipe, "endPoint=0x81 length=0x0040\nError 122"},
        {"fail interrupt no_device", kReadPipe, "endPoint=0x81 length=0x0040\nError 1167"},
        {"fail interrupt timeout", kReadPipe, "endPoint=0x81 length=0x0040\nError 121"},
    };
    for (const auto &c : cases) {
        bool opening = std::string(c.script) == "usb.open(ups)";
        if (!opening) {
            ASSERT_EQ(run("usb.open(ups)"), "true");
        }
        command(c.fail);
        std::string out = run(c.script);
        EXPECT_EQ(out.substr(0, 13), "throws Error:") << c.fail;
        EXPECT_TRUE(endsWith(out, c.message)) << c.fail << ": " << out;
        if (opening) {
            EXPECT_EQ(run("usb.open(ups)"), "true") << c.fail << ": opens next time";
        }
        EXPECT_EQ(codes(kGetReport), "13 20") << c.fail << ": the next transfer works";
        run("usb.close(ups)");
    }
}

// The kernel refuses a second claim of the interface: libusb says BUSY.
TEST_F(UsbLibusbTable, ASecondOpenOfAnOpenDeviceIsBusy) {
    ASSERT_EQ(run("usb.open(ups)"), "true");
    EXPECT_EQ(run("second = usb.enumerate()[0]; usb.open(second)"),
              "throws Error: USB.open: Failed to initialize WinUSB: Error 170");
    run("usb.close(ups)");
    EXPECT_EQ(run("usb.open(second) + ' ' + usb.close(second)"), "true true");
}

TEST_F(UsbLibusbTable, AReadThatTimesOutAfterMovingBytesDeliversThem) {
    ASSERT_EQ(run("usb.open(ups)"), "true");
    command("mains off");
    command("fail interrupt timeout");
    EXPECT_EQ(codes(kReadPipe), "6 6");  // ACPresent 0, Discharging and Good 1
}

// After a stall the endpoint is cleared before the next read: a failing
// clear fails that read, and the read after it clears again and goes on.
TEST_F(UsbLibusbTable, AStalledInterruptEndpointIsClearedBeforeTheNextRead) {
    ASSERT_EQ(run("usb.open(ups)"), "true");
    command("fail interrupt pipe");
    EXPECT_TRUE(endsWith(run(kReadPipe), "Error 31"));
    command("fail clear_halt no_device");
    EXPECT_TRUE(endsWith(run(kReadPipe), "Error 1167"));
    command("mains off");
    EXPECT_EQ(codes(kReadPipe), "6 6");
}

// A close cancels a read that waits for a report, on both buses: the read
// ends at once, later reads too, and the interface is free again.
TEST(UsbPipeCancel, ACloseEndsAWaitingReadAtOnce) {
    auto sim = makeBus({fixture("compact_ups.txt")});
    const struct {
        const char *name;
        std::shared_ptr<usb::Bus> bus;
        std::string path;
    } cases[] = {
        {"simulator", sim, "sim-usb:0"},
        {"libusb table", usb::makeLibusbBus(usb::simulatedLibusbCalls(sim)), "usb:1-1"},
    };
    for (const auto &c : cases) {
        std::unique_ptr<usb::Device> device = openPath(*c.bus, c.path);
        ASSERT_TRUE(device) << c.name;
        auto started = std::chrono::steady_clock::now();
        auto reading = std::async(std::launch::async, [&] {
            uint8_t data[64];
            size_t moved = 0;
            return device->readPipe(data, sizeof data, 60000, &moved);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        device->cancelReads();
        EXPECT_EQ(reading.get(), usb::error::interrupted) << c.name;
        // Half the read's time-out: only a read that waited it out gets there.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << c.name;
        uint8_t data[64];
        size_t moved = 0;
        EXPECT_EQ(device->readPipe(data, sizeof data, 20000, &moved), usb::error::interrupted) << c.name;
        device.reset();
        EXPECT_TRUE(openPath(*c.bus, c.path)) << c.name << ": opens again";
    }
}

}  // namespace
