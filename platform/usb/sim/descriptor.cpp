// The simulated device's descriptors, made from its fixture: the report
// descriptor is written field by field in fixture order, opening and closing
// collections as the paths require, so that a parser reading it back finds
// the fixture's fields at the same bit offsets the simulator packs them.
#include <cstdio>
#include <optional>

#include "model.h"

namespace usb::sim {

namespace {

// Item tags with their two size bits clear.
enum : uint8_t {
    kInput = 0x80,
    kOutput = 0x90,
    kCollection = 0xA0,
    kFeature = 0xB0,
    kEndCollection = 0xC0,
    kUsagePage = 0x04,
    kLogicalMin = 0x14,
    kLogicalMax = 0x24,
    kUnitExponent = 0x54,
    kUnit = 0x64,
    kReportSize = 0x74,
    kReportId = 0x84,
    kReportCount = 0x94,
    kUsage = 0x08,
};

// Pages from here on are vendor pages, named by four-byte usages as
// devices of this family do.
constexpr uint32_t kFirstVendorPage = 0xFF00;

void put16(std::string &out, unsigned value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8 & 0xFF);
}

int signedLength(int64_t v) { return v >= -0x80 && v <= 0x7F ? 1 : v >= -0x8000 && v <= 0x7FFF ? 2 : 4; }

int unsignedLength(uint32_t v) { return v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : 4; }

std::vector<std::string> components(const std::string &path) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t dot; (dot = path.find('.', start)) != std::string::npos; start = dot + 1)
        parts.push_back(path.substr(start, dot - start));
    parts.push_back(path.substr(start));
    return parts;
}

class DescriptorWriter {
public:
    explicit DescriptorWriter(const Fixture &fixture) : fixture_(fixture) {}

    std::string write() {
        for (const FieldSpec &field : fixture_.fields) writeField(field);
        enter({});
        return out_;
    }

private:
    void item(uint8_t tag, uint32_t data, int length) {
        static const uint8_t sizeCode[] = {0, 1, 2, 0, 3};
        out_ += static_cast<char>(tag | sizeCode[length]);
        for (int b = 0; b < length; ++b) out_ += static_cast<char>(data >> (8 * b) & 0xFF);
    }

    void usage(const std::string &component) {
        uint32_t full = fixture_.usages.at(component.substr(0, component.find('[')));
        uint32_t page = full >> 16, id = full & 0xFFFF;
        if (page >= kFirstVendorPage) {
            item(kUsage, full, 4);
            return;
        }
        if (page != page_) {
            item(kUsagePage, page, unsignedLength(page));
            page_ = page;
        }
        item(kUsage, id, unsignedLength(id));
    }

    // Closes the collections the next field is not in, then opens its own.
    void enter(const std::vector<std::string> &path) {
        size_t common = 0;
        while (common < open_.size() && common < path.size() && open_[common] == path[common]) ++common;
        while (open_.size() > common) {
            item(kEndCollection, 0, 0);
            open_.pop_back();
        }
        for (size_t depth = common; depth < path.size(); ++depth) {
            usage(path[depth]);
            item(kCollection, collectionType(path[depth], depth), 1);
            open_.push_back(path[depth]);
        }
    }

    // "Name[n]" is the vendor-defined collection type 0x80 + n; the
    // outermost collection is an application collection, the others
    // physical ones.
    static uint32_t collectionType(const std::string &component, size_t depth) {
        size_t bracket = component.find('[');
        if (bracket != std::string::npos) return 0x80 + (std::stoul(component.substr(bracket + 1)) & 0x7F);
        return depth == 0 ? 0x01 : 0x00;
    }

    // Limits are signed numbers; some firmware writes the non-negative ones
    // in their shortest unsigned form instead (255 as the one byte 0xFF).
    int limitLength(int64_t value) const {
        return fixture_.unsignedLimits && value >= 0 ? unsignedLength(static_cast<uint32_t>(value))
                                                     : signedLength(value);
    }

    void global(uint8_t tag, std::optional<int64_t> &current, int64_t value, int length) {
        if (current && *current == value) return;
        item(tag, static_cast<uint32_t>(value), length);
        current = value;
    }

    void writeField(const FieldSpec &field) {
        bool padding = field.path.empty();
        std::vector<std::string> path = padding ? open_ : components(field.path);
        std::string leaf;
        if (!padding) {
            leaf = path.back();
            path.pop_back();
        }
        enter(path);
        if (field.reportId) global(kReportId, reportId_, field.reportId, 1);
        global(kReportSize, size_, field.size, 1);
        global(kReportCount, count_, field.count, 1);
        if (!padding) {
            global(kLogicalMin, min_, field.min, limitLength(field.min));
            global(kLogicalMax, max_, field.max, limitLength(field.max));
            global(kUnit, unit_, field.unit, unsignedLength(field.unit));
            global(kUnitExponent, exponent_, field.exponent & 0x0F, 1);
            usage(leaf);
        }
        uint8_t tag = field.type == 'I' ? kInput : field.type == 'O' ? kOutput : kFeature;
        uint32_t attributes = 0x02;  // Variable
        if (padding || field.constant) attributes |= 0x01;
        if (field.isVolatile) attributes |= 0x80;
        item(tag, attributes, 1);
    }

    const Fixture &fixture_;
    std::string out_;
    std::vector<std::string> open_;
    uint32_t page_ = 0;
    std::optional<int64_t> reportId_, size_, count_, min_, max_, unit_, exponent_;
};

}  // namespace

std::string reportDescriptor(const Fixture &fixture) {
    if (!fixture.hasDevice) return std::string();
    return DescriptorWriter(fixture).write();
}

std::string deviceDescriptor(const Fixture &fixture) {
    std::string d;
    d += '\x12';  // bLength
    d += '\x01';  // DEVICE
    put16(d, 0x0200);
    d += std::string(3, '\0');  // class, subclass and protocol come from the interface
    d += '\x40';                // default pipe packet size
    put16(d, fixture.vendorId);
    put16(d, fixture.productId);
    put16(d, fixture.release);
    d += static_cast<char>(fixture.manufacturerString);
    d += static_cast<char>(fixture.productString);
    d += static_cast<char>(fixture.serialString);
    d += '\x01';  // one configuration
    return d;
}

std::string hidDescriptor(size_t reportDescriptorLength) {
    std::string d("\x09\x21", 2);
    put16(d, 0x0111);
    d += '\0';    // no country code
    d += '\x01';  // one class descriptor
    d += '\x22';  // REPORT
    put16(d, static_cast<unsigned>(reportDescriptorLength));
    return d;
}

std::string configurationDescriptor(size_t reportDescriptorLength) {
    std::string d("\x09\x02", 2);
    put16(d, 9 + 9 + 9 + 7);
    d += std::string("\x01\x01\x00\x80\x32", 5);                  // 1 interface, value 1, bus powered, 100 mA
    d += std::string("\x09\x04\x00\x00\x01\x03\x00\x00\x00", 9);  // interface 0: HID, one endpoint
    d += hidDescriptor(reportDescriptorLength);
    d += std::string("\x07\x05\x81\x03\x40\x00\x0A", 7);  // endpoint 0x81: interrupt IN, 64 bytes, 10 ms
    return d;
}

bool stringDescriptor(const Fixture &fixture, uint8_t index, std::string *descriptor) {
    if (index == 0) {
        *descriptor = std::string("\x04\x03\x09\x04", 4);  // one language: English (United States)
        return true;
    }
    auto found = fixture.strings.find(index);
    if (found == fixture.strings.end()) return false;
    descriptor->assign(1, static_cast<char>(2 + 2 * found->second.size()));
    *descriptor += '\x03';
    for (char16_t c : found->second) put16(*descriptor, c);
    return true;
}

std::string hardwareId(const Fixture &fixture) {
    char id[64];
    std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_%04X&REV_%04X", fixture.vendorId, fixture.productId,
                  fixture.release);
    return id;
}

}  // namespace usb::sim
