// One simulated HID power device: the control requests the HID layer sends
// (standard, HID and report descriptors, GET_REPORT and SET_REPORT), the
// faults a test sets on its reports, and the control commands that drive
// it. Requests it does not know are stalled, as a device does.
#include <algorithm>
#include <cstring>

#include "model.h"

namespace usb::sim {

namespace {

// Control requests reach answer(), which picks a handler from the request type and code and fills
// the reply from the fixture's descriptors or the live values in reports_. A host write, a tick, a
// mains switch and a set command each change values through reports_ or behaviour_ and then call
// queueInputs(), which moves the changed input reports into inputs_ for takeInput() to hand out
// oldest first. Faults set by command are kept in faults_ by report; faultFor() only looks them
// up, and answer() does not apply them.
constexpr uint8_t kGetDescriptor = 0x06;
constexpr uint8_t kGetReport = 0x01;
constexpr uint8_t kSetReport = 0x09;
constexpr uint8_t kSetIdle = 0x0A;
constexpr size_t kMaxQueuedInputs = 64;
// One hour; the bound also lets the checked value fit the cast to unsigned in faultCommand().
constexpr int64_t kMaxDelayMs = 3600000;

// The host's length caps the answer: 18 bytes asked for with length 8 move 8, and with length 255
// move 18. A short answer is no error.
int copyAnswer(const std::string &answer, const Setup &setup, uint8_t *data, size_t *moved) {
    *moved = std::min<size_t>(answer.size(), setup.length);
    std::memcpy(data, answer.data(), *moved);
    return error::none;
}

// The report a GET_REPORT or SET_REPORT names, as a letter and an id.
bool reportOf(const Setup &setup, char *type, uint8_t *id) {
    bool getReport = setup.requestType == 0xA1 && setup.request == kGetReport;
    bool setReport = setup.requestType == 0x21 && setup.request == kSetReport;
    static const char kLetters[] = {0, 'I', 'O', 'F'};
    // wValue holds the report type in its high byte and the id in its low byte, so 0x0305 gives
    // 'F' and 5. Kind 0 is refused, so the 0 that fills the first slot of kLetters is never
    // returned.
    unsigned kind = setup.value >> 8;
    if ((!getReport && !setReport) || kind < 1 || kind > 3) return false;
    *type = kLetters[kind];
    *id = static_cast<uint8_t>(setup.value & 0xFF);
    return true;
}

// usbfs takes the low byte of an interface request's wIndex as the
// interface number and refuses interfaces the handle has not claimed;
// vendor requests pass unchecked.
bool reachesClaimedInterface(const Setup &setup) {
    bool toInterface = (setup.requestType & 0x1F) == 0x01;
    bool vendor = (setup.requestType & 0x60) == 0x40;
    // Only the low byte counts, so an interface request may carry a block offset in wIndex if it
    // is a multiple of 256: 0x0100 passes, 0x0040 is refused.
    return !toInterface || vendor || (setup.index & 0xFF) == 0;
}

}  // namespace

// behaviour_ is built from *reports_, so reports_ must be constructed first. Members are
// initialised in the order the class declares them, not in the order of this list.
SimDevice::SimDevice(const Fixture &fixture, size_t fixtureIndex, std::string path)
    : fixture_(fixture),
      fixtureIndex_(fixtureIndex),
      path_(std::move(path)),
      hardwareId_(sim::hardwareId(fixture)),
      setupClass_("HIDClass"),
      reportDescriptor_(sim::reportDescriptor(fixture)),
      reports_(std::make_unique<Reports>(fixture.fields)),
      behaviour_(std::make_unique<Behaviour>(*reports_)) {
    // Drops the changes noted during construction, so that the first queueInputs() delivers only
    // what changed afterwards.
    reports_->takeChangedInputs();
    if (!fixture.zarnObjects.empty()) zarn_ = std::make_unique<ZarnResponder>(fixture.zarnObjects);
}

// Sets only what a listing needs; no reports, behaviour or report descriptor are built here.
SimDevice::SimDevice(const OtherDevice &other, size_t fixtureIndex, std::string path)
    : fixtureIndex_(fixtureIndex),
      path_(std::move(path)),
      hardwareId_(other.hardwareId),
      setupClass_(other.setupClass) {}

// GET_REPORT and SET_REPORT of one report share its fault, because the key is only letter and id.
// A request that names no report gets a default Fault.
Fault SimDevice::faultFor(const Setup &setup) const {
    char type;
    uint8_t id;
    if (!reportOf(setup, &type, &id)) return Fault();
    auto found = faults_.find({type, id});
    return found == faults_.end() ? Fault() : found->second;
}

int SimDevice::answer(const Setup &setup, uint8_t *data, size_t *moved) {
    *moved = 0;
    if (!reachesClaimedInterface(setup)) return error::failed;
    // The order decides who answers: descriptor requests never reach zarn_, while zarn_ comes
    // before the plain report handlers and takes the requests it claims from them.
    if (setup.request == kGetDescriptor && (setup.requestType == 0x80 || setup.requestType == 0x81))
        return answerDescriptor(setup, data, moved);
    if (zarn_ && zarn_->addresses(setup)) return zarn_->answer(setup, data, moved);
    if (setup.requestType == 0xA1 && setup.request == kGetReport) return answerGetReport(setup, data, moved);
    if (setup.requestType == 0x21 && setup.request == kSetReport) return answerSetReport(setup, data, moved);
    // Accepted without storing the idle rate.
    if (setup.requestType == 0x21 && setup.request == kSetIdle) return error::none;
    return error::failed;
}

// Standard descriptors go to the device (0x80), HID class descriptors to
// the interface (0x81). A report descriptor is read in blocks whose wIndex
// is the block's byte offset, the form these devices answer.
int SimDevice::answerDescriptor(const Setup &setup, uint8_t *data, size_t *moved) const {
    unsigned type = setup.value >> 8, index = setup.value & 0xFF;
    std::string answer;
    if (setup.requestType == 0x80) {
        if (type == 0x01)
            answer = deviceDescriptor(fixture_);
        else if (type == 0x02)
            answer = configurationDescriptor(reportDescriptor_.size());
        else if (type != 0x03 || !stringDescriptor(fixture_, static_cast<uint8_t>(index), &answer))
            return error::failed;
        return copyAnswer(answer, setup, data, moved);
    }
    if (index > 1) return error::failed;
    if (type == 0x21 && fixture_.noHidDescriptor) return error::failed;
    if (type == 0x21) return copyAnswer(hidDescriptor(reportDescriptor_.size()), setup, data, moved);
    // An offset equal to the size is allowed and yields an empty answer, so a 512-byte descriptor
    // read in blocks of 256 ends with 0 bytes at offset 512. A larger offset would make substr()
    // throw.
    if (type != 0x22 || setup.index > reportDescriptor_.size()) return error::failed;
    return copyAnswer(reportDescriptor_.substr(setup.index), setup, data, moved);
}

int SimDevice::answerGetReport(const Setup &setup, uint8_t *data, size_t *moved) const {
    char type;
    uint8_t id;
    if (!reportOf(setup, &type, &id) || !reports_->has(type, id)) return error::failed;
    return copyAnswer(reports_->image(type, id), setup, data, moved);
}

// The data stage is the whole report: its id byte and data, or the data
// alone on a device without report ids. A device takes no part of a report.
int SimDevice::answerSetReport(const Setup &setup, const uint8_t *data, size_t *moved) {
    char type;
    uint8_t id;
    if (!reportOf(setup, &type, &id) || !reports_->has(type, id)) return error::failed;
    // Copies setup.length bytes, so the caller's buffer must hold at least that many.
    std::string wire(reinterpret_cast<const char *>(data), setup.length);
    // The id in the data must match the one in wValue: 0x0305 needs data that starts with 5. The
    // id byte is then cut off before write().
    if (id && (wire.empty() || static_cast<uint8_t>(wire[0]) != id)) return error::failed;
    std::vector<std::string> written;
    if (!reports_->write(type, id, id ? wire.substr(1) : wire, &written)) return error::failed;
    // behaviour_ hears of the written paths only after the whole write succeeded, and before
    // queueInputs(), so that changes it makes in response are delivered too.
    for (const std::string &path : written) behaviour_->written(path);
    queueInputs();
    *moved = setup.length;
    return error::none;
}

void SimDevice::tick() {
    if (!isUps()) return;
    behaviour_->tick();
    queueInputs();
}

// Needs at least one word. On failure *problem holds the reason.
bool SimDevice::command(const std::vector<std::string> &words, std::string *problem) {
    const std::string &verb = words[0];
    if (verb == "unplug" && words.size() == 1) {
        // Only the step from plugged to unplugged counts as a new generation; a repeated unplug
        // leaves the number alone.
        if (plugged_) ++generation_;
        plugged_ = false;
        claimed_ = false;
        return true;
    }
    if (verb == "plug" && words.size() == 1) {
        plugged_ = true;
        return true;
    }
    if (verb == "mains" && words.size() == 2 && (words[1] == "on" || words[1] == "off")) {
        behaviour_->setMains(words[1] == "on");
        queueInputs();
        return true;
    }
    if (verb == "set") return setCommand(words, problem);
    if (verb == "stall" || verb == "delay" || verb == "clear") return faultCommand(words, problem);
    *problem = "unknown command";
    return false;
}

bool SimDevice::setCommand(const std::vector<std::string> &words, std::string *problem) {
    if (words.size() != 3) {
        *problem = "set takes a path and values";
        return false;
    }
    if (!reports_->hasPath(words[1])) {
        *problem = "no field " + words[1];
        return false;
    }
    // All values are parsed before the first is stored, so "1,x" changes nothing.
    std::vector<int64_t> values;
    for (const std::string &text : splitList(words[2], ',')) {
        int64_t value;
        if (!parseNumber(text, &value)) {
            *problem = "bad value '" + text + "'";
            return false;
        }
        values.push_back(value);
    }
    for (unsigned i = 0; i < values.size(); ++i) reports_->setValue(words[1], values[i], i);
    behaviour_->adopted(words[1]);
    queueInputs();
    return true;
}

bool SimDevice::faultCommand(const std::vector<std::string> &words, std::string *problem) {
    if (words[0] == "clear" && words.size() == 1) {
        faults_.clear();
        return true;
    }
    char type;
    uint8_t id;
    int64_t ms = 0;
    bool shaped = words.size() == (words[0] == "delay" ? 3u : 2u);
    // The shape is tested first because the later tests read words[1] and, for a delay, words[2].
    if (!shaped || !parseReportKey(words[1], &type, &id) || !reports_->has(type, id) ||
        (words[0] == "delay" && (!parseNumber(words[2], &ms) || ms < 0 || ms > kMaxDelayMs))) {
        *problem = "expected: stall <report> | delay <report> <ms> | clear [<report>], with a report of the device";
        return false;
    }
    // Stall and delay are separate members of one entry, so a report can have both; clearing the
    // report removes both.
    if (words[0] == "clear")
        faults_.erase({type, id});
    else if (words[0] == "stall")
        faults_[{type, id}].stall = true;
    else
        faults_[{type, id}].delayMs = static_cast<unsigned>(ms);
    return true;
}

void SimDevice::queueInputs() {
    for (std::string &report : reports_->takeChangedInputs()) {
        // A full queue loses its oldest report, so the newest 64 remain.
        if (inputs_.size() == kMaxQueuedInputs) inputs_.pop_front();
        inputs_.push_back(std::move(report));
    }
}

bool SimDevice::takeInput(std::string *report) {
    if (inputs_.empty()) return false;
    *report = std::move(inputs_.front());
    inputs_.pop_front();
    return true;
}

}  // namespace usb::sim
