// USB.setup on Linux: the driver package is a udev rule file; installing
// copies it into the rules folder, and binding it to a hardware id succeeds
// when a device of that id is present, as the driver update does elsewhere.
#include <cctype>

#include "usb_module.h"

namespace usb_module {

namespace {

bool sameIgnoringCase(char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

// A device matches a hardware id that is its own or one of its shorter
// forms: "USB\VID_F0A0&PID_0001" matches "USB\VID_F0A0&PID_0001&REV_0100".
bool matches(const std::string &hardwareId, const std::string &wanted) {
    if (wanted.empty() || wanted.size() > hardwareId.size()) return false;
    for (size_t i = 0; i < wanted.size(); ++i)
        if (!sameIgnoringCase(hardwareId[i], wanted[i])) return false;
    return hardwareId.size() == wanted.size() || hardwareId[wanted.size()] == '&';
}

bool devicePresent(usb::Bus &bus, const std::string &deviceId) {
    std::vector<usb::BusDevice> present;
    if (bus.list(&present)) return false;
    for (const usb::BusDevice &device : present)
        if (matches(device.hardwareId, deviceId)) return true;
    return false;
}

}  // namespace

SetupResult runSetup(const SetupRequest &request, usb::Bus &bus) {
    SetupResult result;
    if (!request.install) {
        if (usb::removeRules(request.rulePath) == 0) {
            result.ok = true;
            result.writeBack = SetupResult::WriteBack::reboot;
        }
        return result;
    }
    int rc = usb::installRules(request.rulePath);
    if (rc) {
        result.writeBack = SetupResult::WriteBack::error;
        result.error = -rc;
    } else if (!request.hasDeviceId) {
        result.writeBack = SetupResult::WriteBack::deviceIdMissing;
    } else if (devicePresent(bus, request.deviceId)) {
        result.ok = true;
        result.writeBack = SetupResult::WriteBack::reboot;
    }
    return result;
}

}  // namespace usb_module
