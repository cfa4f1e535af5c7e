// USB devices as the USB class sees them: a bus that lists and opens
// devices, and opened devices that run control transfers and read their IN
// pipe. Two buses stand behind it: libusb for real hardware and a simulated
// HID power device for the tests and the demo (TARVO_USB_BACKEND=sim).
// Nothing here throws or touches the script engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace usb {

// Error numbers in the form the USB class's messages print them: the
// numbering the agent's scripts and logs have always shown.
namespace error {
constexpr int none = 0;
constexpr int notFound = 2;
constexpr int accessDenied = 5;
constexpr int noMemory = 8;
constexpr int failed = 31;  // the device stalled or failed the request
constexpr int notSupported = 50;
constexpr int invalidArgument = 87;
constexpr int timeout = 121;
constexpr int overflow = 122;
constexpr int busy = 170;
constexpr int interrupted = 995;
constexpr int disconnected = 1167;
}  // namespace error

// One device present on the bus, before the USB class applies its rules.
struct BusDevice {
    std::string hardwareId;  // "USB\VID_xxxx&PID_xxxx&REV_xxxx"
    std::string setupClass;  // "HIDClass" when the device has an interface of the HID class
    std::string path;        // what open() takes; stable while the device stays in its port
};

struct Setup {
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;  // also the size of the data buffer
};

class Device {
public:
    virtual ~Device() = default;
    // One control transfer on the default pipe, bounded by timeoutMs: data
    // holds setup.length bytes, sent (host to device) or filled (device to
    // host). Returns 0 or an error number; *moved counts the bytes moved.
    virtual int control(const Setup &setup, uint8_t *data, unsigned timeoutMs, size_t *moved) = 0;
    // One read of the IN pipe found at open, bounded by timeoutMs: the
    // packets of the reports the device sends, up to a short packet or a
    // full buffer (a packet longer than the room left is an overflow).
    virtual int readPipe(uint8_t *data, size_t length, unsigned timeoutMs, size_t *moved) = 0;
    // Ends the reads of the IN pipe in progress with error::interrupted, and
    // every later one at once: the device is being closed, and a reader
    // waiting for a report must not keep it open.
    virtual void cancelReads() = 0;

    uint8_t interfaceNumber = 0;
    uint8_t inPipe = 0;   // 0 when interface 0 has no IN endpoint
    uint8_t outPipe = 0;  // 0 when it has no OUT endpoint
};

// Which step of opening failed: reaching the device, taking interface 0
// from whatever driver holds it, or reading the interface's endpoints.
enum class OpenStep { open, claim, describe };

class Bus {
public:
    virtual ~Bus() = default;
    // A bus that is not there (no USB on the machine) lists no devices and
    // returns 0; an error number means the list could not be made.
    virtual int list(std::vector<BusDevice> *devices) = 0;
    virtual int open(const std::string &path, std::unique_ptr<Device> *device, OpenStep *failedStep) = 0;
};

// The process's bus, chosen on first use: the simulator when
// TARVO_USB_BACKEND is "sim", the simulator behind the libusb back end when
// it is "sim-libusb", otherwise libusb.
std::shared_ptr<Bus> bus();
// Whether TARVO_USB_BACKEND asks for the simulator (either way).
bool simulatedBackend();
// Replaces the process's bus (tests).
void setBus(std::shared_ptr<Bus> replacement);
class SimBus;
// The simulator behind the process's bus, or nullptr on real hardware.
std::shared_ptr<SimBus> simulatedBus();
std::shared_ptr<Bus> makeLibusbBus();

// --- The udev rule that hands the supported devices to the agent ---------

// TARVO_UDEV_RULES_DIR; else none with the simulated bus, whose devices
// the system's udev never sees; else /etc/udev/rules.d.
std::string rulesFolder();
// Copies a rule file into the rules folder under its own name, replacing
// the earlier copy at once; mode 0644. Without a rules folder nothing is
// written. 0 or -errno.
int installRules(const std::string &ruleFile);
// Removes the rules folder's copy of that rule file. 0 or -errno.
int removeRules(const std::string &ruleFile);

// --- The simulated HID power device ---------------------------------------

struct SimOptions {
    std::vector<std::string> fixtures;  // one simulated device (or set of bus entries) per file
    double speed = 1;                   // simulated seconds per real second; 0 stops the clock
    std::string controlFile;            // appended command lines are run as they arrive
    std::string logFile;                // one line per transfer, appended
    size_t keptTransfers = 0;           // the newest, kept for transfers(); the agent reads none
};

struct SimTransfer {
    std::string path;
    bool control = true;  // false: a read of the IN pipe
    Setup setup;
    unsigned timeoutMs = 0;
    std::string out;  // bytes the host sent
    std::string in;   // bytes the device answered
    int error = error::none;
};

class SimBus : public Bus {
public:
    // Nullptr, with the reason in *problem, when a fixture cannot be used.
    static std::shared_ptr<SimBus> create(const SimOptions &options, std::string *problem);
    // Options from TARVO_USB_SIM_FIXTURE (paths separated by ':', default
    // bin/sim_ups.txt), TARVO_USB_SIM_SPEED, TARVO_USB_SIM_CONTROL and
    // TARVO_USB_SIM_LOG.
    static SimOptions optionsFromEnvironment();

    ~SimBus() override;
    int list(std::vector<BusDevice> *devices) override;
    int open(const std::string &path, std::unique_ptr<Device> *device, OpenStep *failedStep) override;

    // Runs one line of the control language; false with the reason in
    // *problem when the line is not understood. "[n:]" before a command
    // picks fixture n (from 0); without it the command goes to every one.
    //   mains off | mains on        cut or restore the mains supply
    //   set <path> <v>[,<v>...]     set a field's raw values (clamped)
    //   unplug | plug               take the device off the bus, put it back
    //   stall <report>              fail every request to that report (F012, I006, ...)
    //   delay <report> <ms>         answer that report's requests after ms
    //   clear [<report>]            end the stalls and delays
    //   speed <factor>              simulated seconds per real second
    //   advance <seconds>           run the simulated clock forward at once
    //   fail <call> <error> [<n>]   the next n (1) calls fail, when the
    //                               simulator stands behind the libusb table
    //                               (libusb_calls.h)
    bool command(const std::string &line, std::string *problem);
    // Runs the lines appended to the control file that have not run yet, at
    // once: the watch runs each as it arrives, but on a thread of its own,
    // so a writer whose next transfer must see its line calls this first.
    void runControlFile();
    // The failure a "fail" line set for the next call of that name, counted
    // off; empty when there is none.
    std::string takeFailure(const std::string &call);
    std::vector<SimTransfer> transfers() const;
    void clearTransfers();
    // The generated report descriptor of fixture n (empty when it has no device).
    std::string reportDescriptor(size_t fixture) const;

    struct State;

private:
    explicit SimBus(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace usb
