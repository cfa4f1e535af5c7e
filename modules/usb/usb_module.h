// The USB class's work away from the engine: the device list by the
// hardware-id rules, the table of opened devices, and the driver set-up.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/usb/usb.h"

namespace usb_module {

struct ListedDevice {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    bool hid = false;
    std::string path;
};

// The ids are the hex digits after "VID_" and "PID_", up to the first other
// character, kept to 16 bits; false unless both markers occur.
bool parseHardwareId(const std::string &hardwareId, uint16_t *vendorId, uint16_t *productId);
// The bus's devices that pass the rules, in bus order. 0 or an error number.
int listDevices(usb::Bus &bus, std::vector<ListedDevice> *devices);

// The reads of a device's IN pipe in progress. It outlives the record, so
// that a close can wait until every reader has let go of the record: a read
// waits for a report as long as its time-out, and a device closed under it
// must be free for the next open at once.
class ActiveReads {
public:
    void enter();
    void leave();
    void waitUntilNone();

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    int count_ = 0;
};

// A fixed set of reports a driver reads at every status step, with the
// answer each gave at the last read: a UPS at rest answers the same bytes
// step after step, and only a changed answer needs the script's look.
struct ReportPoll {
    std::vector<uint8_t> numbers;  // report ids, 0 for a device without ids
    uint16_t interfaceNumber = 0;
    uint16_t length = 0;  // the longest report
    unsigned timeoutMs = 0;
    std::vector<std::string> last;  // by report; empty until read, or after a failure
};

// Reads each report of the poll with GET_REPORT, in order, and puts the
// answers (as the wire gives them) in *answers, up to the first transfer
// that fails, whose error number it returns (0 when none did). *changed
// tells whether any answer differs from the last read's; a failure counts
// as a difference, and that report counts as changed at the next read too.
int readReports(usb::Device &device, ReportPoll *poll, std::vector<std::string> *answers, bool *changed);
// The GET_REPORT request of the poll's report k.
usb::Setup reportRequest(const ReportPoll &poll, size_t k);

// An opened device. Scripts hold only its id; whoever runs a transfer holds
// a reference, so a close on another thread frees it after the transfer.
struct DeviceRecord {
    std::unique_ptr<usb::Device> device;
    std::shared_ptr<ActiveReads> reads = std::make_shared<ActiveReads>();
    uint8_t interfaceNumber = 0;
    uint8_t inPipe = 0;
    uint8_t outPipe = 0;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    // Every reader of the device's reports holds the HID layer's access,
    // but a close may free the record on another thread meanwhile.
    std::mutex pollsMutex;
    std::vector<ReportPoll> polls;
};

// Ids are never 0 and never reused; an id that names no live record finds
// nothing.
uint64_t addRecord(std::shared_ptr<DeviceRecord> record);
std::shared_ptr<DeviceRecord> findRecord(uint64_t id);
// Removes the record from the table; it lives on while references remain.
std::shared_ptr<DeviceRecord> takeRecord(uint64_t id);

struct SetupRequest {
    bool install = false;
    std::string rulePath;  // the driver package's rule file
    bool hasDeviceId = false;
    std::string deviceId;  // a hardware id such as USB\VID_F0A0&PID_0001
};

struct SetupResult {
    enum class WriteBack { nothing, reboot, error, deviceIdMissing };
    bool ok = false;
    WriteBack writeBack = WriteBack::nothing;
    int error = 0;  // errno of the failed file operation
};

// Installs the rule file into the rules folder and checks that a device of
// the hardware id is present, or removes the rule file again.
SetupResult runSetup(const SetupRequest &request, usb::Bus &bus);

}  // namespace usb_module
