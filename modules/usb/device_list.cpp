// Which devices of the bus the USB class lists, and with which ids.
#include <cctype>

#include "usb_module.h"

namespace usb_module {

namespace {

constexpr size_t kMaxDevicePath = 511;

// The marker must be four characters long, as the fixed step of 4 skips it. Digits are read up to
// the first non-hex character and only the low 16 bits are kept: "VID_F0A0&" gives 0xF0A0,
// "VID_12345" gives 0x2345. A marker with no digits after it still succeeds, with 0.
bool hexDigitsAfter(const std::string &text, const char *marker, uint16_t *value) {
    size_t at = text.find(marker);
    if (at == std::string::npos) return false;
    unsigned n = 0;
    for (at += 4; at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at])); ++at)
        n = (n << 4 | static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(text[at]))
                                                ? text[at] - '0'
                                                : std::toupper(static_cast<unsigned char>(text[at])) - 'A' + 10)) &
            0xFFFF;
    *value = static_cast<uint16_t>(n);
    return true;
}

}  // namespace

// The outputs are written only when both ids are found.
bool parseHardwareId(const std::string &hardwareId, uint16_t *vendorId, uint16_t *productId) {
    uint16_t vendor, product;
    if (!hexDigitsAfter(hardwareId, "VID_", &vendor) || !hexDigitsAfter(hardwareId, "PID_", &product)) return false;
    *vendorId = vendor;
    *productId = product;
    return true;
}

// Appends to the list without clearing it; when the bus fails, its code is returned and the list
// stays as it was.
int listDevices(usb::Bus &bus, std::vector<ListedDevice> *devices) {
    std::vector<usb::BusDevice> present;
    int rc = bus.list(&present);
    if (rc) return rc;
    for (const usb::BusDevice &entry : present) {
        ListedDevice device;
        // Entries lacking either id are left out and take up no index in USB.enumerate.
        if (!parseHardwareId(entry.hardwareId, &device.vendorId, &device.productId)) continue;
        // Exactly "HIDClass": the class name is compared as the system stores it.
        device.hid = entry.setupClass == "HIDClass";
        device.path = entry.path.substr(0, kMaxDevicePath);
        devices->push_back(device);
    }
    return 0;
}

}  // namespace usb_module
