// The USB class's work away from the engine: the device list by the
// hardware-id rules, the table of opened devices, and the driver set-up.
#pragma once

#include <cstdint>
#include <memory>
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

// An opened device. Scripts hold only its id; whoever runs a transfer holds
// a reference, so a close on another thread frees it after the transfer.
struct DeviceRecord {
    std::unique_ptr<usb::Device> device;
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
