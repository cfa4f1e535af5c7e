// Inside the simulated HID power device: the fixture that describes it, the
// descriptors made from the fixture, the report values and the live
// behaviour. Only the simulator's own files include this.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/usb/usb.h"

namespace usb::sim {

// One field group of a report, as a fixture line gives it. A padding group
// has an empty path.
struct FieldSpec {
    char type = 'F';  // 'F' feature, 'I' input, 'O' output
    uint8_t reportId = 0;
    std::string path;
    unsigned size = 0;
    unsigned count = 1;
    int64_t min = 0;
    int64_t max = 0;
    uint32_t unit = 0;
    int exponent = 0;         // the raw Unit Exponent, -8 to 7
    bool constant = false;    // the main item's Constant bit: not writable
    bool isVolatile = false;  // the main item's Volatile bit
    std::vector<int64_t> values;
};

// A device on the simulated bus that is not a UPS (only listed).
struct OtherDevice {
    std::string hardwareId;
    std::string setupClass;
};

struct Fixture {
    bool hasDevice = false;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t release = 0;
    uint8_t manufacturerString = 0;
    uint8_t productString = 0;
    uint8_t serialString = 0;
    std::map<uint8_t, std::u16string> strings;
    std::map<std::string, uint32_t> usages;  // name -> page << 16 | id
    std::vector<FieldSpec> fields;
    std::vector<OtherDevice> others;
    // Firmware habits some devices have (fixture line "quirk <name>").
    bool unsignedLimits = false;   // "unsigned-limits": limits in their shortest unsigned form (255 as 0xFF)
    bool noHidDescriptor = false;  // "no-hid-descriptor": the HID descriptor request is stalled
    // Vendor protocol objects by id, each as its object-stream bytes.
    std::map<uint16_t, std::string> zarnObjects;
};

// Parses the fixture text; false with "line N: reason" in *problem.
bool parseFixture(const std::string &text, Fixture *fixture, std::string *problem);
bool loadFixture(const std::string &path, Fixture *fixture, std::string *problem);

// Decimal, or hexadecimal after "0x"; a leading "-" negates.
bool parseNumber(const std::string &text, int64_t *value);
std::vector<std::string> splitList(const std::string &text, char separator);

// "F012" style key of a report.
std::string reportKey(char type, uint8_t id);
// Parses a report key; false when it is not one.
bool parseReportKey(const std::string &key, char *type, uint8_t *id);

// A "zarn <id> <format> <value>" line (zarn.cpp).
bool parseZarnLine(const std::string &line, const std::vector<std::string> &words, Fixture *fixture,
                   std::string *problem);

// --- Descriptors --------------------------------------------------------------

std::string reportDescriptor(const Fixture &fixture);
std::string deviceDescriptor(const Fixture &fixture);
std::string configurationDescriptor(size_t reportDescriptorLength);
std::string hidDescriptor(size_t reportDescriptorLength);
// False when the device has no string of that index; index 0 is the
// language table.
bool stringDescriptor(const Fixture &fixture, uint8_t index, std::string *descriptor);
std::string hardwareId(const Fixture &fixture);

// --- Report values --------------------------------------------------------------

class Reports {
public:
    explicit Reports(const std::vector<FieldSpec> &fields);

    bool has(char type, uint8_t id) const;
    // The report as it crosses the wire: the report id byte followed by the
    // report's data, or the data alone for report 0 (a device without ids).
    std::string image(char type, uint8_t id) const;
    std::string data(char type, uint8_t id) const;
    // Writes a whole report's data: every writable field takes its new
    // value, clamped to its limits; constant fields keep theirs. The paths
    // of the fields whose values changed go to *written. False unless the
    // bytes are exactly the report's data.
    bool write(char type, uint8_t id, const std::string &bytes, std::vector<std::string> *written);

    bool hasPath(const std::string &path) const;
    std::vector<std::string> paths() const;
    // The first field of that path; 0 when there is none.
    int64_t value(const std::string &path, unsigned index = 0) const;
    // Sets the value in every field of that path, clamped to each field's
    // limits; a path the device lacks is ignored.
    void setValue(const std::string &path, int64_t value, unsigned index = 0);
    // Input reports whose values changed since the last call, as images.
    std::vector<std::string> takeChangedInputs();

private:
    struct Field {
        FieldSpec spec;
        unsigned offset = 0;  // bit position in the report's data
    };
    struct Layout {
        std::vector<size_t> fields;
        unsigned bits = 0;
        // The image of the values as they stand, packed at the first read
        // after one of them changed: a UPS at rest answers the same bytes.
        mutable std::string image;
        mutable bool packed = false;
    };
    int64_t decode(const Field &field, const std::string &data, unsigned index) const;
    bool store(Field &field, unsigned index, int64_t value);

    std::vector<Field> fields_;
    std::map<std::pair<char, uint8_t>, Layout> layouts_;
    std::multimap<std::string, size_t> byPath_;
    std::set<std::pair<char, uint8_t>> changedInputs_;
};

// --- Live behaviour -----------------------------------------------------------------

// Mains supply, battery and output of a line-interactive UPS, and the
// shut-off, start-up and reboot countdowns of its output and outlets. The
// fields it drives are found by their paths; those a fixture lacks are left
// out.
class Behaviour {
public:
    explicit Behaviour(Reports &reports);

    void tick();  // one simulated second
    void setMains(bool present);
    // A SET_REPORT reached the field of this path.
    void written(const std::string &path);
    // A control command set the field of this path.
    void adopted(const std::string &path);

private:
    enum class Event { shutdown, startup, reboot };
    struct Countdown {
        std::string path;
        unsigned outlet;  // 0: the UPS output
        Event event;
        bool armed = false;
    };
    struct Measure {
        std::string path;
        bool fromInput;  // live while the mains is present, else while the output is on
        int64_t nominal;
    };
    void fire(const Countdown &countdown);
    void restart();
    void sync();
    void derive(const std::string &path, int64_t value);

    Reports &reports_;
    std::vector<Countdown> countdowns_;
    std::vector<Measure> measures_;
    std::map<unsigned, bool> outletOn_;
    std::set<unsigned> outletRestarts_;
    std::map<std::string, int64_t> derived_;  // the model's last value of each field it drives
    bool mains_ = true;
    bool outputOn_ = true;
    bool restartOnMains_ = false;
    double capacity_ = 100;
    double fullRunTime_ = 0;
};

// --- The vendor object protocol on feature report 255 (zarn.cpp) ---------------

class ZarnResponder {
public:
    explicit ZarnResponder(const std::map<uint16_t, std::string> &objects);
    // A GET_REPORT or SET_REPORT of report 255.
    bool addresses(const Setup &setup) const;
    int answer(const Setup &setup, uint8_t *data, size_t *moved);

private:
    void received(const std::string &frame);
    void store(const std::string &object);

    std::map<uint16_t, std::string> objects_;
    std::deque<std::string> frames_;
};

// --- One device on the simulated bus ---------------------------------------------

// The interrupt IN endpoint's wMaxPacketSize: a report longer than this
// crosses the bus in several packets.
constexpr size_t kInterruptPacketSize = 64;

struct Fault {
    bool stall = false;
    unsigned delayMs = 0;
};

// A UPS made from a fixture, or a device that is only listed. Not locked:
// the bus serialises every call.
class SimDevice {
public:
    SimDevice(const Fixture &fixture, size_t fixtureIndex, std::string path);
    SimDevice(const OtherDevice &other, size_t fixtureIndex, std::string path);

    const std::string &path() const { return path_; }
    const std::string &hardwareId() const { return hardwareId_; }
    const std::string &setupClass() const { return setupClass_; }
    size_t fixtureIndex() const { return fixtureIndex_; }
    bool isUps() const { return reports_ != nullptr; }
    bool plugged() const { return plugged_; }
    // Changes at every unplug: handles opened before it stay dead.
    unsigned generation() const { return generation_; }
    const std::string &reportDescriptor() const { return reportDescriptor_; }
    // Interface 0 is taken by one handle at a time, as the kernel allows.
    bool claimed() const { return claimed_; }
    void claim(bool taken) { claimed_ = taken; }

    // The stall or delay set on the report a request addresses.
    Fault faultFor(const Setup &setup) const;
    // Answers one control request: 0, or error::failed for a request the
    // device stalls or the kernel refuses (an interface request whose wIndex
    // names another interface than 0, the claimed one).
    int answer(const Setup &setup, uint8_t *data, size_t *moved);
    void tick();
    // mains, set, unplug, plug, stall, delay and clear (see SimBus::command).
    bool command(const std::vector<std::string> &words, std::string *problem);
    // The oldest input report not yet read from the IN pipe.
    bool takeInput(std::string *report);

private:
    int answerDescriptor(const Setup &setup, uint8_t *data, size_t *moved) const;
    int answerGetReport(const Setup &setup, uint8_t *data, size_t *moved) const;
    int answerSetReport(const Setup &setup, const uint8_t *data, size_t *moved);
    bool setCommand(const std::vector<std::string> &words, std::string *problem);
    bool faultCommand(const std::vector<std::string> &words, std::string *problem);
    void queueInputs();

    Fixture fixture_;
    size_t fixtureIndex_;
    std::string path_;
    std::string hardwareId_;
    std::string setupClass_;
    std::string reportDescriptor_;
    std::unique_ptr<Reports> reports_;
    std::unique_ptr<Behaviour> behaviour_;
    std::unique_ptr<ZarnResponder> zarn_;
    std::map<std::pair<char, uint8_t>, Fault> faults_;
    std::deque<std::string> inputs_;
    bool plugged_ = true;
    bool claimed_ = false;
    unsigned generation_ = 0;
};

}  // namespace usb::sim
