// The simulated UPS's live behaviour (mains, battery, countdowns) and the
// ways tests and users drive it: control commands, the control file, the
// clock and the interrupt pipe.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/usb/sim/model.h"
#include "temp_folder.h"
#include "usb_sim_support.h"

namespace {

using namespace usb_test;

// "Good" for UPS.PowerSummary.PresentStatus.Good, "Outlet[2].X" for
// UPS.OutletSystem.Outlet[2].X, "Output.Voltage" for
// UPS.PowerConverter.Output.Voltage, anything else under UPS.PowerSummary.
std::string expand(const std::string &name) {
    // Only a whole-name match counts as a status bit, so "Outlet[2].PresentStatus.SwitchOnOff"
    // passes this list and gets its prefix below.
    for (const char *status :
         {"Good", "ACPresent", "Discharging", "Charging", "BelowRemainingCapacityLimit", "ShutdownImminent"})
        if (name == status) return std::string("UPS.PowerSummary.PresentStatus.") + status;
    // With a start position of 0, rfind can match only at the front, which makes it a plain prefix
    // test.
    if (name.rfind("Outlet[", 0) == 0) return "UPS.OutletSystem." + name;
    if (name.rfind("Output.", 0) == 0 || name.rfind("Input[", 0) == 0) return "UPS.PowerConverter." + name;
    return "UPS.PowerSummary." + name;
}

// Runs scenario lines straight against the report values and the behaviour, with no bus, device or
// clock between them. Simulated time moves only when a step says "run", so the results don't
// depend on the speed of the machine. State carries over from one step to the next, so each
// scenario needs a model of its own.
class UpsModel {
public:
    // The ASSERT macros return from the function, which a constructor doesn't allow, so a fixture
    // that fails to load is reported with EXPECT.
    UpsModel() {
        std::string problem;
        EXPECT_TRUE(usb::sim::loadFixture(defaultUps(), &fixture_, &problem)) << problem;
        // The behaviour is built on the reports and the reports on the loaded fields, so the three
        // have to be set up in this order.
        reports_ = std::make_unique<usb::sim::Reports>(fixture_.fields);
        behaviour_ = std::make_unique<usb::sim::Behaviour>(*reports_);
    }

    // Runs one step of a scenario; false with the reason when an
    // expectation fails.
    bool step(const std::string &line, std::string *failure) {
        std::istringstream in(line);
        std::string verb, name;
        // A step with only two words, such as "mains off", leaves this at 0.
        long long number = 0;
        in >> verb >> name >> number;
        // Any word other than "on" switches the mains off. For "run" the second word is the number
        // of ticks, which is why it is parsed from name and not taken from number.
        if (verb == "mains")
            behaviour_->setMains(name == "on");
        else if (verb == "run")
            for (long long s = std::stoll(name); s > 0; --s) behaviour_->tick();
        else if (verb == "write" || verb == "set") {
            // The value has to be in the reports before the behaviour is told of it. "write" and
            // "set" store it alike and differ only in the call that follows: written for a value
            // the host sends, adopted for one set by a command.
            reports_->setValue(expand(name), number);
            if (verb == "write")
                behaviour_->written(expand(name));
            else
                behaviour_->adopted(expand(name));
        } else if (verb == "expect" && reports_->value(expand(name)) != number) {
            *failure = line + ", got " + std::to_string(reports_->value(expand(name)));
            return false;
        }
        // Only an expectation that isn't met stops a scenario; other lines count as done.
        return true;
    }

private:
    // Members are destroyed in reverse order, so the behaviour goes before the reports it was
    // given.
    usb::sim::Fixture fixture_;
    std::unique_ptr<usb::sim::Reports> reports_;
    std::unique_ptr<usb::sim::Behaviour> behaviour_;
};

// The full battery lasts 1800 s, so 180 ticks cost 10 %: capacity 90 and 1620 s left. Charging is
// slower: 72 ticks bring back 1 %. On battery the input reads 0 V while the output stays at 230 V.
TEST(UsbSimBehaviour, MainsLossDischargesTheBatteryAndMainsReturnRecharges) {
    UpsModel ups;
    std::string failure;
    for (const char *step :
         {"expect ACPresent 1", "expect RemainingCapacity 100", "expect RunTimeToEmpty 1800", "mains off",
          "expect ACPresent 0", "expect Discharging 1", "expect Charging 0", "expect Input[1].Voltage 0",
          "expect Output.Voltage 230", "run 180", "expect RemainingCapacity 90", "expect RunTimeToEmpty 1620",
          "mains on", "expect Discharging 0", "expect Charging 1", "expect Input[1].Voltage 230", "run 72",
          "expect RemainingCapacity 91"})
        ASSERT_TRUE(ups.step(step, &failure)) << failure;
}

// A countdown drops by one a tick, acts when it runs out and then reads -1, which also stands for
// none running. After "write DelayBeforeShutdown 10", nine ticks leave 1 and the tenth cuts the
// output. Shutdown and start-up count side by side: with 5 and 8 the output goes off at tick 5, is
// still off at 7 and returns at 8. In the last scenario a percent lasts 18 s, so 2 % is gone after
// 36 of the 40 ticks.
TEST(UsbSimBehaviour, CountdownsSwitchTheOutputAndTheOutlets) {
    const struct {
        const char *name;
        std::vector<const char *> steps;
    } scenarios[] = {
        {"shut-off on battery, back on when the mains returns",
         {"mains off", "write DelayBeforeShutdown 10", "run 9", "expect DelayBeforeShutdown 1", "expect Good 1",
          "run 1", "expect Good 0", "expect DelayBeforeShutdown -1", "expect Output.Voltage 0",
          "expect Outlet[2].PresentStatus.SwitchOnOff 0", "run 30", "expect Good 0", "mains on", "run 1",
          "expect Good 1", "expect Output.Voltage 230", "expect Outlet[2].PresentStatus.SwitchOnOff 1"}},
        {"shut-off on mains, back on by the start-up countdown",
         {"write DelayBeforeShutdown 5", "write DelayBeforeStartup 8", "run 5", "expect Good 0", "run 2",
          "expect Good 0", "run 1", "expect Good 1", "expect DelayBeforeStartup -1"}},
        {"shut-off on mains without a start-up stays off", {"write DelayBeforeShutdown 2", "run 30", "expect Good 0"}},
        {"a start-up that ends on battery waits for the mains",
         {"mains off", "write DelayBeforeShutdown 2", "write DelayBeforeStartup 4", "run 14", "expect Good 0",
          "mains on", "run 1", "expect Good 1"}},
        {"a reboot turns the output off for a second",
         {"write DelayBeforeReboot 3", "run 3", "expect Good 0", "run 1", "expect Good 1"}},
        {"-1 cancels a countdown",
         {"write DelayBeforeShutdown 5", "run 2", "write DelayBeforeShutdown -1", "run 10", "expect Good 1",
          "expect DelayBeforeShutdown -1"}},
        {"a countdown set by a command runs like a written one",
         {"set DelayBeforeShutdown 3", "run 3", "expect Good 0"}},
        {"an outlet's countdowns switch that outlet only",
         {"write Outlet[2].DelayBeforeShutdown 2", "run 2", "expect Outlet[2].PresentStatus.SwitchOnOff 0",
          "expect Outlet[3].PresentStatus.SwitchOnOff 1", "expect Good 1", "mains off", "mains on", "run 5",
          "expect Outlet[2].PresentStatus.SwitchOnOff 0", "write Outlet[2].DelayBeforeStartup 3", "run 3",
          "expect Outlet[2].PresentStatus.SwitchOnOff 1"}},
        {"an outlet's reboot turns it off for a second",
         {"write Outlet[3].DelayBeforeReboot 2", "run 2", "expect Outlet[3].PresentStatus.SwitchOnOff 0", "run 1",
          "expect Outlet[3].PresentStatus.SwitchOnOff 1", "expect Outlet[3].DelayBeforeReboot -1"}},
        {"an exhausted battery turns the output off until the mains returns",
         {"mains off", "set RemainingCapacity 2", "expect BelowRemainingCapacityLimit 1", "expect ShutdownImminent 1",
          "run 40", "expect RemainingCapacity 0", "expect Good 0", "mains on", "run 1", "expect Good 1",
          "expect ShutdownImminent 0"}},
    };
    for (const auto &scenario : scenarios) {
        // A fresh model for each scenario keeps outputs and countdowns left by one out of the
        // next.
        UpsModel ups;
        std::string failure;
        for (const char *step : scenario.steps) {
            if (!ups.step(step, &failure)) {
                // Later steps build on the one that failed, so this scenario ends here, while the
                // others still run; an ASSERT would leave the whole test.
                ADD_FAILURE() << scenario.name << ": " << failure;
                break;
            }
        }
    }
}

TEST(UsbSimControl, CommandsTargetFixturesAndRejectWhatTheyDoNotKnow) {
    // The same fixture twice gives two separate devices, numbered from 0, so a command prefixed
    // "1:" must change the second and leave the first alone.
    auto bus = makeBus({fixture("compact_ups.txt"), fixture("compact_ups.txt")});
    std::string problem;
    ASSERT_TRUE(bus->command("1: mains off", &problem)) << problem;
    // The opened device lasts only until the end of this statement. That frees its interface, so
    // the same path can be opened again further down.
    EXPECT_EQ(getFeature(*openPath(*bus, "sim-usb:0"), 0x06), "06 05");
    EXPECT_EQ(getFeature(*openPath(*bus, "sim-usb:1"), 0x06), "06 06");
    // Without a number in front, a command reaches both devices: the first one discharges below,
    // and the second takes the new ConfigVoltage.
    ASSERT_TRUE(bus->command("mains off", &problem)) << problem;
    ASSERT_TRUE(bus->command("advance 60", &problem)) << problem;
    // 600 s of battery at full charge: a minute costs 10 %.
    EXPECT_EQ(getFeature(*openPath(*bus, "sim-usb:0"), 0x0C), "0c 5a 1c 02");
    ASSERT_TRUE(bus->command("set UPS.PowerSummary.ConfigVoltage 1,2,300", &problem)) << problem;
    // The comma list fills the report's values in turn; 300 doesn't fit in a byte and is held at
    // 255, read back as ff.
    EXPECT_EQ(getFeature(*openPath(*bus, "sim-usb:1"), 0x51), "51 01 02 ff");

    // These cover bad words, unknown paths and reports, a missing or negative number, and a device
    // number past the last: with two fixtures, "2:" has no target.
    for (const char *wrong : {"mains sideways", "set No.Such.Path 1", "set UPS.PowerSummary.Test x", "stall F099",
                              "delay F012", "speed -1", "advance soon", "2: mains off", "dance"}) {
        // Emptied each time, so that the reason from the previous command can't pass for this
        // one's.
        problem.clear();
        EXPECT_FALSE(bus->command(wrong, &problem)) << wrong;
        EXPECT_FALSE(problem.empty()) << wrong;
    }
}

TEST(UsbSimControl, TheControlFileRunsLinesAsTheyAreAppended) {
    TempFolder folder;
    std::string control = folder.write("usb.ctl", "mains off\n");
    auto bus = makeBus({fixture("compact_ups.txt")}, control);
    auto device = openPath(*bus, "sim-usb:0");
    // The line that was in the file from the start has taken effect without a call to
    // runControlFile.
    EXPECT_EQ(getFeature(*device, 0x06), "06 06");
    // The temporary stream closes at the end of the statement, so its text is in the file before
    // the bus reads it.
    std::ofstream(control, std::ios::app) << "mains o";
    bus->runControlFile();
    EXPECT_EQ(getFeature(*device, 0x06), "06 06");  // half a line waits for its end
    // The leading "n" completes "mains on". The refused line after it must not keep the "set" that
    // follows from running.
    std::ofstream(control, std::ios::app) << "n\nmains sideways\nset UPS.PowerSummary.RemainingCapacity 40\n";
    bus->runControlFile();
    EXPECT_EQ(getFeature(*device, 0x06), "06 05");
    // 0x28 is 40 %, and 0x00f0, low byte first, is 240 s: 40 % of the 600 s at full charge.
    EXPECT_EQ(getFeature(*device, 0x0C), "0c 28 f0 00");
    folder.write("usb.ctl", "unplug\n");  // a new, shorter file starts over
    bus->runControlFile();
    std::vector<usb::BusDevice> listed;
    // An unplugged device drops out of the list, yet listing still succeeds with nothing to show.
    EXPECT_EQ(bus->list(&listed), 0);
    EXPECT_TRUE(listed.empty());
}

// The watch ends with the file's folder; from then on the file is polled,
// so a line written into a new folder still reaches a read that waits for
// its report with the clock stopped.
TEST(UsbSimControl, TheControlFileIsStillReadOnceItsFolderIsReplaced) {
    TempFolder folder;
    std::string watched = folder.path() + "/control";
    // The control file gets a subfolder, so that this can be swapped while the outer temporary
    // folder stays in place.
    std::filesystem::create_directory(watched);
    std::string control = watched + "/usb.ctl";
    std::ofstream(control) << "";
    auto bus = makeBus({fixture("compact_ups.txt")}, control);
    auto device = openPath(*bus, "sim-usb:0");
    std::filesystem::rename(watched, watched + ".old");
    std::filesystem::create_directory(watched);
    std::ofstream(control) << "mains off\n";
    uint8_t data[64];
    size_t moved = 0;
    // The bus is given no command and runControlFile isn't called: the waiting read itself has to
    // come upon the new line before its 20 s are up.
    ASSERT_EQ(device->readPipe(data, sizeof data, 20000, &moved), 0);
    EXPECT_EQ(hex(std::string(reinterpret_cast<char *>(data), moved)), "06 06");
}

TEST(UsbSimControl, TheClockRunsAtTheChosenSpeed) {
    auto bus = makeBus({fixture("compact_ups.txt")});
    auto device = openPath(*bus, "sim-usb:0");
    std::string problem;
    // The charge falls only on battery, so without this the speed would make no difference to the
    // report.
    ASSERT_TRUE(bus->command("mains off", &problem));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(getFeature(*device, 0x0C), "0c 64 58 02");  // speed 0: nothing moved
    ASSERT_TRUE(bus->command("speed 3600", &problem));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // At 3600 times real speed, 50 ms is about 180 s, or some 30 % of the battery. The sleep may
    // run longer, so the test asks only for a change, not for exact bytes.
    EXPECT_NE(getFeature(*device, 0x0C), "0c 64 58 02");
}

TEST(UsbSimControl, TheInterruptPipeCarriesChangedInputReports) {
    auto bus = makeBus({fixture("compact_ups.txt")});
    auto device = openPath(*bus, "sim-usb:0");
    uint8_t data[64];
    size_t moved = 0;
    // Nothing has changed since the device was opened, so no report is waiting.
    EXPECT_EQ(device->readPipe(data, sizeof data, 50, &moved), usb::error::timeout);
    std::string problem;
    ASSERT_TRUE(bus->command("mains off", &problem));
    ASSERT_EQ(device->readPipe(data, sizeof data, 1000, &moved), 0);
    EXPECT_EQ(hex(std::string(reinterpret_cast<char *>(data), moved)), "06 06");
    // A report is delivered once; the next read waits for another change.
    EXPECT_EQ(device->readPipe(data, sizeof data, 50, &moved), usb::error::timeout);
    EXPECT_FALSE(bus->transfers().back().control);
}

// Fixture paths are split at colons. A speed that is no number or is negative falls back to 1,
// while 0 is a valid choice and is kept.
TEST(UsbSimControl, OptionsComeFromTheEnvironment) {
    const struct {
        const char *fixture, *speed;
        std::vector<std::string> fixtures;
        double expectedSpeed;
    } cases[] = {
        {nullptr, nullptr, {"bin/sim_ups.txt"}, 1},
        {"a.txt:b.txt", "10", {"a.txt", "b.txt"}, 10},
        {"a.txt", "fast", {"a.txt"}, 1},
        {"a.txt", "-2", {"a.txt"}, 1},
        {"a.txt", "0", {"a.txt"}, 0},
    };
    for (const auto &c : cases) {
        // A null entry removes the variable, so a value from the case before can't leak in.
        c.fixture ? setenv("TARVO_USB_SIM_FIXTURE", c.fixture, 1) : unsetenv("TARVO_USB_SIM_FIXTURE");
        c.speed ? setenv("TARVO_USB_SIM_SPEED", c.speed, 1) : unsetenv("TARVO_USB_SIM_SPEED");
        setenv("TARVO_USB_SIM_CONTROL", "/run/ups.ctl", 1);
        usb::SimOptions options = usb::SimBus::optionsFromEnvironment();
        EXPECT_EQ(options.fixtures, c.fixtures);
        EXPECT_EQ(options.speed, c.expectedSpeed) << (c.speed ? c.speed : "unset");
        EXPECT_EQ(options.controlFile, "/run/ups.ctl");
        EXPECT_EQ(options.logFile, "");
    }
    // The environment belongs to the whole process, so the variables are removed before other
    // tests run.
    unsetenv("TARVO_USB_SIM_FIXTURE");
    unsetenv("TARVO_USB_SIM_SPEED");
    unsetenv("TARVO_USB_SIM_CONTROL");
}

}  // namespace
