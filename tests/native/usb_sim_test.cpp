// The simulated HID power device as the USB layer sees it: its fixture,
// the descriptors made from it, its reports, and the faults tests set.
#include <chrono>
#include <thread>

#include "platform/usb/sim/model.h"
#include "temp_folder.h"
#include "usb_sim_support.h"

namespace {

using namespace usb_test;

// Drives the simulated bus through the same open and control calls as a real device and compares
// answers byte by byte. The fixture tests cover parsing and the descriptor built from the parsed
// fields; the device tests read and write reports; the fault tests send text commands to the bus
// to stall, delay or unplug; the bus tests cover listing, claiming and the transfer log. Writes
// and faults change the state of a bus, so each test that needs one makes its own, and the compact
// fixture is loaded first so that its device is sim-usb:0.
std::unique_ptr<usb::Device> openCompact(usb::SimBus &bus) { return openPath(bus, "sim-usb:0"); }

TEST(UsbSimFixture, RejectsBadLinesNamingTheLine) {
    const std::string device = "device 1 2 3 0 0 0\nusage UPS 0x84 4\nusage Outlet 0x84 0x20\n";
    const struct {
        bool withDevice;
        const char *text;
        const char *problem;
    } cases[] = {
        {false, "device 1 2\n", "line 1: device takes six numbers"},
        {false, "socket 1\n", "line 1: unknown item 'socket'"},
        {false, "usage UPS 0x84 4\nF 1 UPS 8 1 0 1 0 0 - 0\n", "fields without a device line"},
        {true, "F 256 UPS 8 1 0 1 0 0 - 0\n", "line 4: report id from 0 to 255"},
        {true, "F 1 UPS 8 1 0 1 0 0 - 0\nF 0 UPS 8 1 0 1 0 0 - 0\n",
         "line 5: report 0 means a device without report ids: all its fields are in report 0"},
        {true, "quirk sticky-keys\n", "line 4: quirk takes unsigned-limits or no-hid-descriptor"},
        {true, "F 1 UPS 33 1 0 1 0 0 - 0\n", "line 4: size from 1 to 32 bits"},
        {true, "F 1 UPS 8 1 5 1 0 0 - 0\n", "line 4: bad logical limits"},
        {true, "F 1 UPS 8 1 0 1 0 8 - 0\n", "line 4: exponent from -8 to 7"},
        {true, "F 1 UPS 8 1 0 1 0 0 sticky 0\n", "line 4: unknown flag 'sticky'"},
        {true, "F 1 UPS 8 3 0 9 0 0 - 1,2\n", "line 4: one value, or one per field"},
        {true, "F 1 UPS.Voltage 8 1 0 1 0 0 - 0\n", "no usage line names 'Voltage' of UPS.Voltage"},
        {true, "F 1 UPS.Outlet[0].UPS 8 1 0 1 0 0 - 0\n", "a collection index is [1] to [127] in UPS.Outlet[0].UPS"},
        {true,
         "F 1 UPS 32 255 0 1 0 0 - 0\nF 1 UPS 32 255 0 1 0 0 - 0\nF 1 UPS 32 255 0 1 0 0 - 0\n"
         "F 1 UPS 32 255 0 1 0 0 - 0\nF 1 UPS 32 255 0 1 0 0 - 0\n",
         "line 8: report F001 too long"},
    };
    for (const auto &c : cases) {
        usb::sim::Fixture fixture;
        std::string problem;
        EXPECT_FALSE(usb::sim::parseFixture((c.withDevice ? device : "") + c.text, &fixture, &problem)) << c.text;
        EXPECT_EQ(problem, c.problem) << c.text;
    }
}

TEST(UsbSimFixture, ThePackagedUpsAndTheTestFixturesLoad) {
    for (const std::string &path : {defaultUps(), fixture("compact_ups.txt"), fixture("bus_devices.txt")}) {
        usb::sim::Fixture loaded;
        std::string problem;
        EXPECT_TRUE(usb::sim::loadFixture(path, &loaded, &problem)) << problem;
    }
}

// Collections open and close as the paths require, the outermost one an
// application collection, "[n]" the vendor-defined type 0x80 + n; vendor
// pages are named by four-byte usages; a logical maximum of 255 needs two
// bytes; padding is a Constant main item without a usage.
TEST(UsbSimDescriptor, WritesTheFieldsInFixtureOrder) {
    // Report 1 holds 8 bits of iProduct, two single-bit flags and 6 bits of padding, which fill it
    // up to two whole bytes. PowerSummary appears again after Outlet, so the descriptor has to
    // open it twice.
    const char *text =
        "device 1 2 0x100 0 0 0\n"
        "usage UPS 0x84 0x04\nusage PowerSummary 0x84 0x24\nusage Outlet 0x84 0x20\nusage iProduct 0x84 0xFE\n"
        "usage ACPresent 0x85 0xD0\nusage EmergencyStop 0xFFFF 0x68\nusage DelayBeforeShutdown 0x84 0x57\n"
        "F 1 UPS.PowerSummary.iProduct 8 1 0 255 0 0 const 2\n"
        "F 1 UPS.PowerSummary.ACPresent 1 1 0 1 0 0 const,vol 1\n"
        "F 1 UPS.PowerSummary.EmergencyStop 1 1 0 1 0 0 const,vol 0\n"
        "F 1 - 6 1\n"
        "F 2 UPS.Outlet[2].DelayBeforeShutdown 16 1 -1 32767 0x1001 0 vol -1\n"
        "I 3 UPS.PowerSummary.ACPresent 1 2 0 1 0 0 const,vol 1\n";
    usb::sim::Fixture fixture;
    std::string problem;
    ASSERT_TRUE(usb::sim::parseFixture(text, &fixture, &problem)) << problem;
    // Size, count, limits, unit and page are written when they change and hold until then: the
    // count 95 01 of the first field lasts until 95 02 in report 3, and page 84 returns before
    // Outlet because ACPresent had switched to 85. Values go low byte first, so the unit 0x1001
    // reads 66 01 10.
    EXPECT_EQ(hex(usb::sim::reportDescriptor(fixture)),
              "05 84 09 04 a1 01 09 24 a1 00 85 01 75 08 95 01 15 00 26 ff 00 65 00 55 00 09 fe b1 03 "
              "75 01 25 01 05 85 09 d0 b1 83 "
              "0b 68 00 ff ff b1 83 "
              "75 06 b1 03 "
              "c0 05 84 09 20 a1 82 85 02 75 10 15 ff 26 ff 7f 66 01 10 09 57 b1 82 "
              "c0 09 24 a1 00 85 03 75 01 95 02 15 00 25 01 65 00 05 85 09 d0 81 83 "
              "c0 c0");
}

TEST(UsbSimDevice, AnswersTheDescriptorReadsOfTheHidLayer) {
    auto bus = makeBus({fixture("compact_ups.txt")});
    auto device = openCompact(*bus);
    // Two-byte numbers are low byte first: b0 f0 is vendor F0B0, 02 00 product 0002 and 10 02
    // release 0210, the same numbers the bus lists in the hardware id.
    EXPECT_EQ(transfer(*device, setup(0x80, 6, 0x0100, 0, 18)),
              "12 01 00 02 00 00 00 40 b0 f0 02 00 10 02 01 02 03 01");
    // A length below the descriptor's size cuts the answer short and is no error.
    EXPECT_EQ(transfer(*device, setup(0x80, 6, 0x0100, 0, 8)), "12 01 00 02 00 00 00 40");
    EXPECT_EQ(transfer(*device, setup(0x80, 6, 0x0300, 0, 255)), "04 03 09 04");
    // Eight characters of two bytes each and the two header bytes make 18, the leading 0x12.
    EXPECT_EQ(transfer(*device, setup(0x80, 6, 0x0302, 0, 255)),
              "12 03 54 00 61 00 76 00 65 00 78 00 20 00 34 00 4d 00");
    // String 3 exists but is empty, so just its header comes back; string 9 doesn't exist and
    // stalls, which the caller sees as error 31.
    EXPECT_EQ(transfer(*device, setup(0x80, 6, 0x0303, 0, 255)), "02 03");
    EXPECT_EQ(transfer(*device, setup(0x80, 6, 0x0309, 0, 255)), "error 31");

    std::string report = bus->reportDescriptor(0);
    size_t size = report.size();
    ASSERT_GT(size, 32u);
    // Release 2.10 devices give their descriptor at HID descriptor index 1.
    EXPECT_EQ(transfer(*device, setup(0x81, 6, 0x2101, 0, 9)),
              "09 21 11 01 00 01 22 " + hex(std::string(1, static_cast<char>(size & 0xFF))) + " " +
                  hex(std::string(1, static_cast<char>(size >> 8))));
    EXPECT_EQ(transfer(*device, setup(0x81, 6, 0x2201, 0, static_cast<uint16_t>(size))), hex(report));
    // Blocks after the first start at wIndex = their byte offset, a multiple
    // of 256 that still names interface 0 in its low byte.
    EXPECT_EQ(transfer(*device, setup(0x81, 6, 0x2201, 0x100, 16)), size > 0x100 ? hex(report.substr(0x100, 16)) : "");

    // In order: the report descriptor asked of the device instead of the interface, the device
    // descriptor asked of the interface, descriptor index 2 where this device answers at 1, and a
    // class request other than reading a report.
    for (const usb::Setup &wrong : {setup(0x80, 6, 0x2200, 0, 64), setup(0x81, 6, 0x0100, 0, 18),
                                    setup(0x81, 6, 0x2202, 0, 64), setup(0xA1, 0x02, 0, 0, 1)})
        EXPECT_EQ(transfer(*device, wrong), "error 31");
}

TEST(UsbSimDevice, PacksReportsAsTheDescriptorLaysThemOut) {
    auto bus = makeBus({fixture("compact_ups.txt")});
    auto device = openCompact(*bus);
    // Fields fill each byte from its lowest bit up, after the id byte. For report 0x50 that is 5 +
    // 700 * 8 = 5605 = 0x15E5, sent as e5 15.
    const struct {
        uint8_t id;
        const char *image;
    } cases[] = {
        {0x06, "06 05"},                                                      // ACPresent, not Discharging, Good
        {0x0C, "0c 64 58 02"},                                                // 100 %, then 600 s across two bytes
        {0x0D, "0d 14"},          {0x30, "30 03"}, {0x31, "31 ff ff ff ff"},  // two idle 16-bit delays
        {0x50, "50 e5 15"},        // 3 bits of 5, then 10 bits of 700 across the byte boundary
        {0x51, "51 dc e6 f0"},     // an array of three fields
        {0x52, "52 fb ff ff ff"},  // -5 in 32 bits
    };
    for (const auto &c : cases) EXPECT_EQ(getFeature(*device, c.id), c.image) << int(c.id);
    EXPECT_EQ(transfer(*device, setup(0xA1, 0x01, 0x0106, 0, 64)), "06 05");  // the input report
    // A length of 2 ends the answer after the id and the first value; the 600 s are cut off
    // without an error.
    EXPECT_EQ(transfer(*device, setup(0xA1, 0x01, 0x030C, 0, 2)), "0c 64");
    EXPECT_EQ(getFeature(*device, 0x77), "error 31");
}

TEST(UsbSimDevice, WritesReachWritableFieldsClampedToTheirLimits) {
    // Strings holding zero bytes are given their length, since a plain literal would end at the
    // first zero. In the 0x50 case the three writable bits become 2 and the constant bits stay: 2
    // + 700 * 8 = 5602 = 0x15E2. In the last case 0x1000 = 4096 is cut to the maximum, 0x03E8 =
    // 1000.
    const struct {
        uint8_t id;
        std::string bytes;
        const char *after;
    } cases[] = {
        {0x31, std::string("\xff\xff\x0a\x00", 4), "31 ff ff 0a 00"},  // one field changed, the other kept
        {0x0D, "\x5f", "0d 5a"},                                        // 95 above the maximum of 90
        {0x0D, "\x05", "0d 0a"},                                        // 5 below the minimum of 10
        {0x50, std::string("\x02\x00", 2), "50 e2 15"},                 // the constant PercentLoad keeps 700
        {0x30, std::string("\x00", 1), "30 01"},                        // Switchable cleared, SwitchOnOff constant
        {0x52, std::string("\x00\x10\x00\x00", 4), "52 e8 03 00 00"},
    };
    // A fresh bus for each case, because a write stays in the device and would change what the
    // next case starts from.
    for (const auto &c : cases) {
        auto bus = makeBus({fixture("compact_ups.txt")});
        auto device = openCompact(*bus);
        // A write that gets clamped still succeeds, and the transfer echoes the bytes sent, not
        // those stored. Only the read that follows shows the limit at work.
        EXPECT_EQ(setFeature(*device, c.id, 0, c.bytes), hex(static_cast<char>(c.id) + c.bytes));
        EXPECT_EQ(getFeature(*device, c.id), c.after) << int(c.id);
    }
}

// A device takes whole reports only, and the kernel passes only requests
// to the claimed interface.
TEST(UsbSimDevice, StallsWritesItCannotPlace) {
    auto bus = makeBus({fixture("compact_ups.txt")});
    auto device = openCompact(*bus);
    EXPECT_EQ(transfer(*device, setup(0x21, 0x09, 0x030D, 0, 2), "\x0c\x01"), "error 31");  // id byte of another report
    EXPECT_EQ(setFeature(*device, 0x31, 0, std::string("\x0a\x00", 2)), "error 31");        // a part of the report
    EXPECT_EQ(setFeature(*device, 0x0D, 0, std::string("\x1e\x00", 2)), "error 31");        // longer than the report
    EXPECT_EQ(setFeature(*device, 0x0D, 2, "\x1e"), "error 31");                             // wIndex 2: interface 2
    EXPECT_EQ(setFeature(*device, 0x77, 0, "\x01"), "error 31");                             // no such report
    // None of the refused writes may leave a trace: the value is still the fixture's 20.
    EXPECT_EQ(getFeature(*device, 0x0D), "0d 14");
}

TEST(UsbSimFaults, StallsAndDelaysChosenReports) {
    auto bus = makeBus({fixture("compact_ups.txt")});
    auto device = openCompact(*bus);
    std::string problem;
    // Commands name a report by its type letter and its id in decimal, so F012 is feature report
    // 0x0C and F013 is 0x0D.
    ASSERT_TRUE(bus->command("stall F012", &problem)) << problem;
    EXPECT_EQ(getFeature(*device, 0x0C), "error 31");
    // The stall hits writes as well as reads of the report, and leaves its neighbour 0x0D alone.
    EXPECT_EQ(setFeature(*device, 0x0C, 0, std::string("\x64\x58\x02", 3)), "error 31");
    EXPECT_EQ(getFeature(*device, 0x0D), "0d 14");

    // A minute late: no slow machine takes half of that to time out after 200 ms.
    ASSERT_TRUE(bus->command("delay F013 60000", &problem)) << problem;
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(getFeature(*device, 0x0D, 200), "error 121");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));

    // A new delay replaces the old one. 30 ms fits well into the timeout of 1000 ms, so the answer
    // arrives late but whole.
    ASSERT_TRUE(bus->command("delay F013 30", &problem)) << problem;
    EXPECT_EQ(getFeature(*device, 0x0D, 1000), "0d 14");

    ASSERT_TRUE(bus->command("clear F012", &problem)) << problem;
    EXPECT_EQ(getFeature(*device, 0x0C), "0c 64 58 02");
}

TEST(UsbSimFaults, UnplugEndsOpenHandlesForGood) {
    auto bus = makeBus({fixture("compact_ups.txt")});
    auto before = openCompact(*bus);
    std::string problem;
    // The read below allows 10 s, twice this delay, so it can't time out; error 1167 has to come
    // from the unplug.
    ASSERT_TRUE(bus->command("delay F013 5000", &problem));
    std::string waiting;
    std::thread late([&] { waiting = getFeature(*before, 0x0D, 10000); });
    // Gives the thread time to be inside its read when the unplug comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(bus->command("unplug", &problem));
    // The thread writes the result, so it must have ended before the result is read.
    late.join();
    EXPECT_EQ(waiting, "error 1167");

    std::vector<usb::BusDevice> listed;
    EXPECT_EQ(bus->list(&listed), 0);
    EXPECT_TRUE(listed.empty());
    std::unique_ptr<usb::Device> none;
    usb::OpenStep step;
    EXPECT_EQ(bus->open("sim-usb:0", &none, &step), usb::error::notFound);
    // The step tells how far opening got: here the device itself was not found, while a device
    // held by another driver fails later, at the claim.
    EXPECT_EQ(step, usb::OpenStep::open);

    ASSERT_TRUE(bus->command("plug", &problem));
    // Without a report name the command drops the delay set above; its 5 s would outlast the 1000
    // ms that the last read allows.
    ASSERT_TRUE(bus->command("clear", &problem));
    EXPECT_EQ(bus->list(&listed), 0);
    EXPECT_EQ(listed.size(), 1u);
    // Plugging in again does not revive the old handle; a caller has to open the path anew, as the
    // next line does.
    EXPECT_EQ(getFeature(*before, 0x0D), "error 1167");
    EXPECT_EQ(getFeature(*openCompact(*bus), 0x0D), "0d 14");
}

TEST(UsbSimBus, ListsHardwareIdsAndSetupClassesAndOpensOnlyTheUps) {
    auto bus = makeBus({fixture("compact_ups.txt"), fixture("bus_devices.txt")});
    std::vector<usb::BusDevice> listed;
    ASSERT_EQ(bus->list(&listed), 0);
    // One device from the compact fixture, then five from the other file, in the order the
    // fixtures were given.
    ASSERT_EQ(listed.size(), 6u);
    EXPECT_EQ(listed[0].hardwareId, "USB\\VID_F0B0&PID_0002&REV_0210");
    EXPECT_EQ(listed[0].setupClass, "HIDClass");
    // The class name keeps the spelling of its fixture, so its case can differ between devices.
    EXPECT_EQ(listed[4].setupClass, "hidclass");
    std::unique_ptr<usb::Device> device;
    usb::OpenStep step;
    EXPECT_EQ(bus->open(listed[2].path, &device, &step), usb::error::busy);
    EXPECT_EQ(step, usb::OpenStep::claim);
    EXPECT_EQ(bus->open("sim-usb:99", &device, &step), usb::error::notFound);
}

TEST(UsbSimBus, KeepsATransferLogInMemoryAndInItsFile) {
    TempFolder folder;
    std::string logFile = folder.path() + "/transfers.log";
    auto bus = makeBus({fixture("compact_ups.txt")}, "", logFile);
    auto device = openCompact(*bus);
    getFeature(*device, 0x0D);
    setFeature(*device, 0x0D, 0, "\x1e");
    std::vector<usb::SimTransfer> log = bus->transfers();
    // Two entries for the two transfers: opening the device adds none.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].setup.value, 0x030D);
    EXPECT_EQ(hex(log[0].in), "0d 14");
    EXPECT_EQ(hex(log[1].out), "0d 1e");
    EXPECT_EQ(log[1].error, 0);
    // The setup fields are in hex: the read asked for 0x0040 = 64 bytes and got two, and the
    // write's length 0002 counts the id byte and one value byte.
    EXPECT_EQ(readFile(logFile),
              "sim-usb:0 control A1 01 030D 0000 0040 1000ms error=0 out= in=0d14\n"
              "sim-usb:0 control 21 09 030D 0000 0002 1000ms error=0 out=0d1e in=\n");
    bus->clearTransfers();
    EXPECT_TRUE(bus->transfers().empty());
}

// A running agent reads no transfers back: its bus keeps none in memory, so
// a demo left running for hours does not grow by the megabytes of its log.
TEST(UsbSimBus, KeepsInMemoryOnlyTheNewestTransfersItWasAskedFor) {
    const struct {
        size_t kept;
        std::vector<uint16_t> values;
    } cases[] = {
        {0, {}},
        {2, {0x030D, 0x030C}},
    };
    // Three reads go out, 0x0C, 0x0D and 0x0C. With room for two, the oldest is dropped and the
    // rest stay in the order they were made.
    for (const auto &c : cases) {
        auto bus = makeBus({fixture("compact_ups.txt")}, "", "", c.kept);
        ASSERT_TRUE(bus);
        auto device = openCompact(*bus);
        for (uint8_t report : {0x0C, 0x0D, 0x0C}) getFeature(*device, report);
        std::vector<uint16_t> values;
        for (const usb::SimTransfer &transfer : bus->transfers()) values.push_back(transfer.setup.value);
        EXPECT_EQ(values, c.values) << c.kept;
    }
    // Options taken from the environment keep nothing, unlike makeBus(), which asks for 20000
    // unless told otherwise.
    EXPECT_EQ(usb::SimBus::optionsFromEnvironment().keptTransfers, 0u);
}

}  // namespace
