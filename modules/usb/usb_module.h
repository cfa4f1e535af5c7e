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
