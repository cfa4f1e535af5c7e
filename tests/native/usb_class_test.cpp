// The USB class from scripts, against the simulated bus (and libusb on a
// machine without USB).
#include <chrono>
#include <future>
#include <thread>
#include <unistd.h>

#include "script_fixture.h"
#include "usb_sim_support.h"

namespace {

using namespace usb_test;
using testing_host::run;

class UsbClass : public ::testing::Test {
protected:
    // Must come before the first script of a test. The test and the class share the bus, so
    // commands given later act on the devices the scripts see.
    void use(const std::vector<std::string> &fixtures) {
        bus_ = makeBus(fixtures);
        usb::setBus(bus_);
    }
    // A failed assertion here leaves only this helper; the test itself goes on.
    void command(const std::string &line) {
        std::string problem;
        ASSERT_TRUE(bus_->command(line, &problem)) << problem;
    }
    // The bus is installed for the whole process and would otherwise still be there for the next
    // test.
    void TearDown() override { usb::setBus(nullptr); }

    std::shared_ptr<usb::SimBus> bus_;
};

// Opens the first listed device as `ups` on a shared USB object `usb`,
// closing the one an earlier script opened (a device is opened once).
const char kOpenFirst[] =
    "if (this.ups) usb.close(ups); usb = new USB(); ups = usb.enumerate()[0]; usb.open(ups);\n";

// The index runs on across both fixtures, and the ids are printed in hex to match the usual
// notation.
TEST_F(UsbClass, EnumerateListsOnlyDevicesWithIdsIndexedFromZero) {
    use({fixture("compact_ups.txt"), fixture("bus_devices.txt")});
    EXPECT_EQ(run("var list = new USB().enumerate(), out = [];"
                  "for (var i = 0; i < list.length; i++)"
                  "  out.push([list[i].index, list[i].idVendor.toString(16), list[i].idProduct.toString(16),"
                  "            list[i].hid].join(' '));"
                  "out.join(', ')"),
              "0 f0b0 2 1, 1 46d c52b 1, 2 1a86 7523 0, 3 abcd 12 0");
    // Writing to the fields has no effect and raises no error. The path can be read but is not
    // listed among the keys.
    EXPECT_EQ(run("var d = new USB().enumerate()[0]; d.index = 7; d.hid = 0;"
                  "[Object.keys(d).join(), d._devicePath, d.index, d.hid].join(' | ')"),
              "index,idVendor,idProduct,hid | sim-usb:0 | 0 | 1");
    // Each call builds new objects, so a script cannot compare devices from two lists by identity.
    EXPECT_EQ(run("var u = new USB(); u.enumerate()[0] !== u.enumerate()[0]"), "true");
}

// The low byte of value is repeated as the first byte of the data: 0x030D goes with 0x0D, which is
// why the answers start with 13. The read asks for 64 bytes but gets the two the report has, so a
// short answer is not an error.
TEST_F(UsbClass, ASetReportIsReadBackByAGetReport) {
    use({defaultUps()});
    EXPECT_EQ(run(std::string(kOpenFirst) +
                  "function hex(s) { var o = []; for (var i = 0; i < s.length; i++) o.push(s.charCodeAt(i)); return "
                  "o.join(' '); }"
                  "var set = { requestType: 0x21, request: 0x09, value: 0x030D, index: 0, length: 2 };"
                  "var get = { requestType: 0xA1, request: 0x01, value: 0x030D, index: 0, length: 64 };"
                  "set.bytes = '\\x0D\\x1E'; var sent = usb.send(ups, set), first = usb.send(ups, get);"
                  "set.bytes = '\\x0D\\x96'; usb.send(ups, set);"
                  "[hex(sent), hex(first), hex(usb.send(ups, get))].join(' | ')"),
              "13 30 | 13 30 | 13 100");  // 150 reads back as the maximum, 100
}

TEST_F(UsbClass, RequestFieldsTakeTheirLowBitsAndBytesFitTheLength) {
    use({defaultUps()});
    // Each field is one bit too wide: 0x180 is cut to 0x80, 0x106 to 0x06 and 0x10100 to 0x0100,
    // which together form a valid request with an 18-byte answer.
    EXPECT_EQ(run(std::string(kOpenFirst) +
                  "usb.send(ups, { requestType: 0x180, request: 0x106, value: 0x10100, length: 18 }).length"),
              "18");
    bus_->clearTransfers();
    // The result of a send to the device is the data as sent, so both calls give three characters
    // although two and five were supplied.
    EXPECT_EQ(run(std::string(kOpenFirst) + "var set = { requestType: 0x21, request: 0x09, value: 0x030F, length: 3 };"
                                            "set.bytes = '\\x0F\\x32'; var a = usb.send(ups, set);"
                                            "set.bytes = '\\x0F\\x28\\x05\\x99\\x99'; var b = usb.send(ups, set);"
                                            "[a.length, b.length].join()"),
              "3,3");
    std::vector<usb::SimTransfer> log = bus_->transfers();
    // Guards the access to the last two entries below. They are counted from the end because
    // opening the device may add transfers of its own.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(hex(log[log.size() - 2].out), "0f 32 00");  // shorter bytes end in zeros
    EXPECT_EQ(hex(log.back().out), "0f 28 05");           // longer ones are cut
    // A missing length counts as 0 and a missing timeout as 10000 ms. A request that moves no
    // bytes throws even though the error number is 0.
    EXPECT_EQ(run(std::string(kOpenFirst) + "usb.send(ups, { requestType: 0x80, request: 6, value: 0x0100 })"),
              "throws Error: USB.send: ERROR! Unable to send USB control message: {requestType: 0x80, request: 0x06, "
              "value: 0x0100, index: 0x0000, length: 0x0000, timeout: 10000 ms}: Error 0");
}

// The message repeats the request as it was sent, with the index that the script left out shown as
// 0x0000.
TEST_F(UsbClass, AStalledReportThrowsTheSetupFieldsAndTheErrorNumber) {
    use({defaultUps()});
    command("stall F012");
    EXPECT_EQ(run(std::string(kOpenFirst) +
                  "usb.send(ups, { requestType: 0xA1, request: 1, value: 0x030C, length: 8, timeout: 500 })"),
              "throws Error: USB.send: ERROR! Unable to send USB control message: {requestType: 0xA1, request: 0x01, "
              "value: 0x030C, index: 0x0000, length: 0x0008, timeout: 500 ms}: Error 31");
}

// The answer would come a minute later: no slow machine takes half of that
// to time out after 200 ms.
TEST_F(UsbClass, ALateAnswerFailsAtTheTimeOut) {
    use({defaultUps()});
    // The delay is in milliseconds, so the answer is due after 60 seconds.
    command("delay F012 60000");
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run(std::string(kOpenFirst) +
                  "usb.send(ups, { requestType: 0xA1, request: 1, value: 0x030C, length: 8, timeout: 200 })"),
              "throws Error: USB.send: ERROR! Unable to send USB control message: {requestType: 0xA1, request: 0x01, "
              "value: 0x030C, index: 0x0000, length: 0x0008, timeout: 200 ms}: Error 121");
    // Lies far from both the 200 ms timeout and the 60 s answer, so it tells them apart even on a
    // slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

// Follows devHandle through its life. It is missing until open, then holds eight characters and is
// hidden from the keys. Close replaces it with eight zero characters that do show up among the
// keys. A copy kept from before the close is refused just like an invented value, so holding the
// text of a handle gives no access to a device.
TEST_F(UsbClass, ClosedAndForgedHandlesFindNoDevice) {
    use({defaultUps()});
    EXPECT_EQ(run("var usb = new USB(), ups = usb.enumerate()[0], out = [];"
                  "out.push(usb.close(ups), typeof ups.devHandle);"
                  "out.push(usb.open(ups), Object.keys(ups).indexOf('devHandle'));"
                  "var held = ups.devHandle; out.push(held.length);"
                  "out.push(usb.close(ups), ups.devHandle === '\\0\\0\\0\\0\\0\\0\\0\\0', "
                  "Object.keys(ups).indexOf('devHandle') > 0);"
                  "function attempt(f) { try { f(); return 'no error'; } catch (e) { return e.message; } }"
                  "out.push(attempt(function () { usb.send(ups, { length: 1 }); }));"
                  "out.push(attempt(function () { usb.getAnswer(ups, { length: 1 }); }));"
                  "out.push(attempt(function () { usb.send({ devHandle: held }, { length: 1 }); }));"
                  "out.push(attempt(function () { usb.send({ devHandle: 'ABCDEFGH' }, { length: 1 }); }));"
                  "out.join(' | ')"),
              "true | undefined | true | -1 | 8 | true | true | true | USB.send: Device not initialized | "
              "USB.read: Device not initialized | USB.send: Device not initialized | USB.send: Device not initialized");
}

// The three cases stop at successive steps: no path at all, a device that is found but cannot be
// initialized, and a path whose device has gone. After the unplug the first listed device comes
// from the second fixture, while sim-usb:0 still names the removed one.
TEST_F(UsbClass, OpenSaysWhichStepFailed) {
    use({defaultUps(), fixture("bus_devices.txt")});
    command("unplug");
    const struct {
        const char *device;
        const char *error;
    } cases[] = {
        {"{}", "throws Error: USB.open: Device path not found"},
        {"new USB().enumerate()[0]", "throws Error: USB.open: Failed to initialize WinUSB: Error 170"},
        {"{ _devicePath: 'sim-usb:0' }", "throws Error: USB.open: Failed to open device: Error 2"},
    };
    for (const auto &c : cases) {
        // The variable is assigned without var and so stays global, which lets the next run look
        // at the same object.
        EXPECT_EQ(run(std::string("d = ") + c.device + "; new USB().open(d)"), c.error);
        // A failed open must leave no handle behind, or a later send could mistake the device for
        // an open one.
        EXPECT_EQ(run("typeof d.devHandle"), "undefined");
    }
}

// The count is checked before the values, so the usage text appears even where the device has not
// been opened. setup is called on the class itself, the others on an object.
TEST_F(UsbClass, TooFewArgumentsGiveTheUsageText) {
    use({defaultUps()});
    const struct {
        const char *call, *usage;
    } cases[] = {
        {"u.open()", "USB.open(<device>)"},
        {"u.close()", "USB.close(<device>)"},
        {"u.send(d)", "USB.send(<device>, <request>)"},
        {"u.getAnswer(d)", "USB.getAnswer(<device>, <request>)"},
        {"USB.setup()", "USB.setup(<installCmd>)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(run(std::string("var u = new USB(), d = u.enumerate()[0];") + c.call),
                  std::string("throws Error: Native function format error: ") + c.usage);
}

TEST_F(UsbClass, GetAnswerReadsTheInterruptPipe) {
    use({defaultUps()});
    // The opened device stays in the global ups, so the scripts below use it without opening it
    // again.
    run(kOpenFirst);
    // Changing the mains state makes the device report it on the pipe, which gives the next read
    // something to return.
    command("mains off");
    EXPECT_EQ(run("var a = usb.getAnswer(ups, { length: 8, timeout: 1000 });"
                  "[a.charCodeAt(0), a.charCodeAt(1), a.charCodeAt(2)].join(' ')"),
              "6 4 2");  // ACPresent 0, Discharging 1, FullyCharged 0, Good 1
    // The one report has been read and nothing further has changed, so this read runs into its
    // timeout.
    EXPECT_EQ(run("usb.getAnswer(ups, { length: 8, timeout: 100, endPoint: 0x82 })"),
              "throws Error: USB.getAnswer: ERROR! Unable to read endpoint\nendPoint=0x82 length=0x0008\nError 121");
    // Scripts tell the failures apart by the error's code, named on the class.
    EXPECT_EQ(run("(function () { try { usb.getAnswer(ups, { length: 8, timeout: 100 }); } catch (e) {"
                  " return e.code === USB.error.timeout && USB.error.timeout === 121; } })()"),
              "true");
    // A stalled transfer carries a different code from a timeout, so a script can tell a refusal
    // from silence.
    command("stall F012");
    EXPECT_EQ(run("(function () { try { usb.send(ups, { requestType: 0xA1, request: 1, value: 0x030C, length: 8 }); }"
                  " catch (e) { return e.code === USB.error.failed; } })()"),
              "true");
}

// A device whose transfer waits at a gate, so that a test can close it
// while the transfer runs.
struct Gate {
    // The device sets the first when its transfer has begun, and the test sets the second to let
    // it finish. A promise can be set once, so a gate serves a single transfer.
    std::promise<void> entered, release;
    // Atomic because the device may be destroyed on the sending thread while the test thread reads
    // the flag.
    std::atomic<bool> destroyed{false};
};

class GatedDevice : public usb::Device {
public:
    // Keeps a reference, so the gate must outlive the device and the bus that makes it.
    explicit GatedDevice(Gate &gate) : gate_(gate) {}
    ~GatedDevice() override { gate_.destroyed = true; }
    // Reports its arrival and then blocks until released. The byte is written after the wait, so a
    // device or buffer freed too early would be used here.
    int control(const usb::Setup &, uint8_t *data, unsigned, size_t *moved) override {
        gate_.entered.set_value();
        gate_.release.get_future().wait();
        // Needs room for one byte, which the script provides by asking for a length of 1.
        data[0] = 0x42;
        *moved = 1;
        return 0;
    }
    // Reads play no part in this test, so they end at once as timed out.
    int readPipe(uint8_t *, size_t, unsigned, size_t *) override { return usb::error::timeout; }
    void cancelReads() override {}

private:
    Gate &gate_;
};

class GatedBus : public usb::Bus {
public:
    explicit GatedBus(Gate &gate) : gate_(gate) {}
    // Lists a single device, which is enough for the opening script to take the first one.
    int list(std::vector<usb::BusDevice> *devices) override {
        *devices = {usb::BusDevice{"USB\\VID_F0A0&PID_0001", "HIDClass", "gate"}};
        return 0;
    }
    // Accepts any path and gives a new device on the same gate each time. The caller owns the
    // device, so its destruction marks the moment of release.
    int open(const std::string &, std::unique_ptr<usb::Device> *device, usb::OpenStep *) override {
        *device = std::make_unique<GatedDevice>(gate_);
        return 0;
    }

private:
    Gate &gate_;
};

// Holds a transfer open on a second thread while the first closes the device, and checks when the
// device is destroyed.
TEST(UsbClassThreads, CloseDuringATransferFreesTheDeviceAfterIt) {
    Gate gate;
    usb::setBus(std::make_shared<GatedBus>(gate));
    ASSERT_EQ(run(kOpenFirst), "true");
    // The second context sees the same global ups, and the handle works through another USB object
    // than the one that opened it.
    std::future<std::string> sent = std::async(std::launch::async, [] {
        return testing_host::runOnNewContext("new USB().send(ups, { length: 1 }).charCodeAt(0)");
    });
    // Without this the close could come before the transfer, and the send would then find no
    // device.
    gate.entered.get_future().wait();
    // Close must return while the transfer is still blocked. If it waited, the test would hang,
    // since the release comes after it.
    EXPECT_EQ(run("usb.close(ups)"), "true");
    EXPECT_FALSE(gate.destroyed);
    gate.release.set_value();
    // The sent byte 0x42 is 66, so the transfer finished normally in spite of the close.
    EXPECT_EQ(sent.get(), "66");
    // Waiting for the result first makes this check certain: the send has ended and has given up
    // its hold on the device.
    EXPECT_TRUE(gate.destroyed);
    // To scripts the device was gone from the moment of the close, so a new send is refused.
    EXPECT_EQ(run("usb.send(ups, { length: 1 })"), "throws Error: USB.send: Device not initialized");
    // The installed bus refers to the gate, a local of this test, so it must be taken out before
    // the test returns.
    usb::setBus(nullptr);
}

// Listing must succeed on any machine. The stricter checks run only where the system has no USB
// folder, because real devices elsewhere would change the results.
TEST(UsbLibusb, EnumeratesNothingWithoutErrorWhereThereIsNoBus) {
    std::shared_ptr<usb::Bus> bus = usb::makeLibusbBus();
    std::vector<usb::BusDevice> listed;
    EXPECT_EQ(bus->list(&listed), 0);
    if (access("/dev/bus/usb", F_OK) != 0) {
        EXPECT_TRUE(listed.empty());
        // Installs the same bus for scripts, where an empty list must not turn into an error and
        // opening an unknown path must give error 2.
        usb::setBus(bus);
        EXPECT_EQ(run("new USB().enumerate().length"), "0");
        EXPECT_EQ(run("new USB().open({ _devicePath: 'usb:1-1' })"),
                  "throws Error: USB.open: Failed to open device: Error 2");
        usb::setBus(nullptr);
    }
}

}  // namespace
