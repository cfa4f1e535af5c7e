// The maker's object protocol of the simulated UPS: objects from the
// fixture's "zarn <id> <format> <value>" lines, read and written through
// feature report 255. A request written with SET_REPORT queues its answer
// frames, which the following GET_REPORTs take one by one.
#include <algorithm>
#include <cstring>

#include "model.h"

namespace usb::sim {

namespace {

const uint8_t kReportId = 0xFF;
const uint16_t kReportValue = 0x0300 | kReportId;
const size_t kReportSize = 256;
const size_t kFrameData = 252;
const uint8_t kReadMono = 0x01, kReadIncremental = 0x02, kWriteMono = 0x11;

std::string littleEndian(uint64_t value, size_t bytes) {
    std::string out;
    for (size_t k = 0; k < bytes; ++k) out += static_cast<char>((value >> (8 * k)) & 0xFF);
    return out;
}

}  // namespace

bool parseZarnLine(const std::string &line, const std::vector<std::string> &words, Fixture *fixture,
                   std::string *problem) {
    int64_t id = 0, number = 0;
    if (words.size() < 3 || !parseNumber(words[1], &id) || id < 0 || id > 0xFFFF) {
        *problem = "zarn <id> <I1|I2|I4|B> <value>";
        return false;
    }
    std::string object = littleEndian(static_cast<uint64_t>(id), 2);
    const std::string &format = words[2];
    if (format == "B") {
        // The block is the rest of the line after the format word.
        size_t at = line.find(format, line.find(words[1]) + words[1].size()) + 1;
        std::string block = at < line.size() ? line.substr(line.find_first_not_of(' ', at)) : std::string();
        object += static_cast<char>(0xFF) + littleEndian(block.size(), 2) + block;
    } else if ((format == "I1" || format == "I2" || format == "I4") && words.size() == 4 &&
               parseNumber(words[3], &number)) {
        size_t bytes = static_cast<size_t>(format[1] - '0');
        object += static_cast<char>(bytes == 1 ? 0x40 : bytes == 2 ? 0x80 : 0xC0);
        object += littleEndian(static_cast<uint64_t>(number), bytes);
    } else {
        *problem = "zarn <id> <I1|I2|I4|B> <value>";
        return false;
    }
    fixture->zarnObjects[static_cast<uint16_t>(id)] = object;
    return true;
}

ZarnResponder::ZarnResponder(const std::map<uint16_t, std::string> &objects) : objects_(objects) {}

bool ZarnResponder::addresses(const Setup &setup) const {
    return setup.value == kReportValue &&
           ((setup.requestType == 0xA1 && setup.request == 0x01) || (setup.requestType == 0x21 && setup.request == 0x09));
}

int ZarnResponder::answer(const Setup &setup, uint8_t *data, size_t *moved) {
    if (setup.requestType == 0x21) {
        received(std::string(reinterpret_cast<const char *>(data), setup.length));
        *moved = setup.length;
        return error::none;
    }
    // With nothing queued, a frame without data ends the reader's stream.
    std::string frame = std::string(1, static_cast<char>(kReportId)) + '\x01' + '\0' + '\0';
    if (!frames_.empty()) {
        frame = frames_.front();
        frames_.pop_front();
    }
    frame.resize(kReportSize, '\0');
    *moved = std::min<size_t>(frame.size(), setup.length);
    std::memcpy(data, frame.data(), *moved);
    return error::none;
}

void ZarnResponder::received(const std::string &frame) {
    if (frame.size() < 4 || static_cast<uint8_t>(frame[0]) != kReportId) return;
    uint8_t mode = static_cast<uint8_t>(frame[1]), action = static_cast<uint8_t>(frame[2]);
    std::string body = frame.substr(4, static_cast<uint8_t>(frame[3]));
    if (action == kWriteMono) {
        store(body);
        return;
    }
    if ((action != kReadMono && action != kReadIncremental) || body.size() < 2) return;
    uint16_t id = static_cast<uint16_t>(static_cast<uint8_t>(body[0]) | static_cast<uint8_t>(body[1]) << 8);
    std::string stream;
    for (auto it = objects_.lower_bound(id); it != objects_.end(); ++it) {
        if (action == kReadMono && it->first != id) break;
        stream += it->second;
        if (action == kReadMono) break;
    }
    frames_.clear();
    for (size_t at = 0; at < stream.size(); at += kFrameData) {
        std::string part = stream.substr(at, kFrameData);
        frames_.push_back(std::string(1, static_cast<char>(kReportId)) + static_cast<char>(mode) +
                          static_cast<char>(action) + static_cast<char>(part.size()) + part);
    }
}

// A written object replaces the one of its id; chunks after the first of
// a long block are not joined (nothing reads them back here).
void ZarnResponder::store(const std::string &object) {
    if (object.size() < 3) return;
    uint16_t id = static_cast<uint16_t>(static_cast<uint8_t>(object[0]) | static_cast<uint8_t>(object[1]) << 8);
    objects_[id] = object;
}

}  // namespace usb::sim
