// The simulated bus: its devices, the simulated clock that drives their
// behaviour, the control file whose appended lines it runs (watched, so a
// line takes effect as it arrives and a transfer never looks at the file),
// the transfer log, and the handles that scripts' transfers go through. One
// lock guards it all; a transfer that waits (a delayed report, an empty IN
// pipe) waits without it, so other threads' transfers go on.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "control_watch.h"
#include "model.h"
#include "platform/usb/libusb_calls.h"

namespace usb {

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kMaxTicksAtOnce = 1000000;
constexpr size_t kMaxControlRead = 65536;
constexpr auto kPollSlice = std::chrono::milliseconds(50);

std::string hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0x0F];
    }
    return out;
}

std::string trimmed(const std::string &text) {
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

struct SimBus::State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::unique_ptr<sim::SimDevice>> devices;
    double speed = 1;
    Clock::time_point last = Clock::now();
    double pendingMs = 0;
    std::string controlPath;
    off_t controlOffset = 0;
    ino_t controlInode = 0;
    FILE *log = nullptr;
    size_t keptTransfers = 0;
    std::deque<SimTransfer> transfers;
    struct Failure {
        std::string error;
        unsigned left = 0;
    };
    std::map<std::string, Failure> failures;  // by call name
    std::unique_ptr<sim::ControlWatch> watch;  // of the control file, when there is one

    ~State() {
        watch.reset();  // its thread runs on this state
        if (log) std::fclose(log);
    }

    bool watched() const { return watch && watch->watching(); }

    // The control file is read as each line arrives, so a waiting transfer
    // sleeps until its end, the next simulated second, or a change; without
    // the watch it looks at the file every slice.
    Clock::time_point nextLook(Clock::time_point until) const {
        if (!watched()) until = std::min(until, Clock::now() + kPollSlice);
        if (speed <= 0) return until;
        auto untilTick = std::chrono::duration<double, std::milli>((1000 - pendingMs) / speed);
        return std::min(until, last + std::chrono::duration_cast<Clock::duration>(untilTick));
    }

    // Brings the simulated clock up to now and, unless the watch runs the
    // control file's lines as they arrive, runs its new ones: every
    // operation on the bus starts with it.
    void prepare() {
        advanceClock();
        if (!watched()) pollControl();
    }

    // The watch's look after a change, and the look of a writer that must
    // know its line has run.
    void catchUp() {
        advanceClock();
        pollControl();
        changed.notify_all();
    }

    void advanceClock() {
        Clock::time_point now = Clock::now();
        pendingMs += std::chrono::duration<double, std::milli>(now - last).count() * speed;
        last = now;
        double ticks = std::floor(pendingMs / 1000);
        pendingMs -= ticks * 1000;
        tick(static_cast<long>(std::fmin(ticks, kMaxTicksAtOnce)));
    }

    void tick(long seconds) {
        for (long s = 0; s < seconds; ++s)
            for (auto &device : devices) device->tick();
        if (seconds > 0) changed.notify_all();
    }

    void pollControl() {
        struct stat st;
        if (controlPath.empty() || ::stat(controlPath.c_str(), &st) != 0) return;
        if (st.st_ino != controlInode || st.st_size < controlOffset) {
            controlInode = st.st_ino;
            controlOffset = 0;
        }
        if (st.st_size == controlOffset) return;
        std::string chunk(std::min<size_t>(st.st_size - controlOffset, kMaxControlRead), '\0');
        int fd = ::open(controlPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        ssize_t n = ::pread(fd, &chunk[0], chunk.size(), controlOffset);
        ::close(fd);
        if (n <= 0) return;
        chunk.resize(static_cast<size_t>(n));
        size_t end = chunk.rfind('\n');
        if (end == std::string::npos) return;  // the line is still being written
        controlOffset += static_cast<off_t>(end + 1);
        std::istringstream lines(chunk.substr(0, end));
        for (std::string line; std::getline(lines, line);) {
            std::string problem;
            if (!run(line, &problem))
                std::fprintf(stderr, "tarvo: USB simulator: '%s': %s\n", trimmed(line).c_str(), problem.c_str());
        }
    }

    bool run(const std::string &text, std::string *problem) {
        std::string line = trimmed(text);
        if (line.empty() || line[0] == '#') return true;
        long target = -1;
        size_t colon = line.find(':');
        if (colon != std::string::npos && colon > 0 && line.find_first_not_of("0123456789") == colon) {
            target = std::atol(line.substr(0, colon).c_str());
            line = trimmed(line.substr(colon + 1));
        }
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string word; in >> word;) words.push_back(word);
        if (words.empty()) return true;
        bool clock = words[0] == "speed" || words[0] == "advance";
        bool done = words[0] == "fail" ? runFailCommand(words, problem)
                    : clock            ? runClockCommand(words, problem)
                                       : runDeviceCommand(words, target, problem);
        changed.notify_all();
        return done;
    }

    bool runClockCommand(const std::vector<std::string> &words, std::string *problem) {
        char *end = nullptr;
        double number = words.size() == 2 ? std::strtod(words[1].c_str(), &end) : -1;
        if (!end || *end || !(number >= 0) || (words[0] == "advance" && number > kMaxTicksAtOnce)) {
            *problem = words[0] + " takes a number of 0 or more";
            return false;
        }
        advanceClock();
        if (words[0] == "speed")
            speed = number;
        else
            tick(static_cast<long>(number));
        return true;
    }

    bool runFailCommand(const std::vector<std::string> &words, std::string *problem) {
        static const char *const kCalls[] = {"open", "claim", "control", "interrupt", "clear_halt"};
        bool known = words.size() == 3 || words.size() == 4;
        known = known && std::find(std::begin(kCalls), std::end(kCalls), words[1]) != std::end(kCalls);
        char *end = nullptr;
        long count = words.size() == 4 ? std::strtol(words[3].c_str(), &end, 10) : 1;
        if (!known || !libusbErrorNamed(words[2]) || (end && *end) || count < 0 || count > 1000000) {
            *problem = "expected: fail open|claim|control|interrupt|clear_halt "
                       "timeout|pipe|no_device|busy|access|overflow|io [<count>]";
            return false;
        }
        failures[words[1]] = Failure{words[2], static_cast<unsigned>(count)};
        return true;
    }

    bool runDeviceCommand(const std::vector<std::string> &words, long target, std::string *problem) {
        bool found = false;
        for (auto &device : devices) {
            if (!device->isUps() || (target >= 0 && device->fixtureIndex() != static_cast<size_t>(target))) continue;
            found = true;
            if (!device->command(words, problem)) return false;
        }
        if (!found) *problem = "no simulated UPS to run it on";
        return found;
    }

    sim::SimDevice *find(const std::string &path) {
        for (auto &device : devices)
            if (device->path() == path) return device.get();
        return nullptr;
    }

    void record(SimTransfer transfer) {
        if (log) {
            const Setup &s = transfer.setup;
            if (transfer.control)
                std::fprintf(log, "%s control %02X %02X %04X %04X %04X %ums error=%d out=%s in=%s\n",
                             transfer.path.c_str(), s.requestType, s.request, s.value, s.index, s.length,
                             transfer.timeoutMs, transfer.error, hex(transfer.out).c_str(), hex(transfer.in).c_str());
            else
                std::fprintf(log, "%s pipe %04X %ums error=%d in=%s\n", transfer.path.c_str(), s.length,
                             transfer.timeoutMs, transfer.error, hex(transfer.in).c_str());
            std::fflush(log);
        }
        if (!keptTransfers) return;
        if (transfers.size() == keptTransfers) transfers.pop_front();
        transfers.push_back(std::move(transfer));
    }
};

namespace {

// An open device holds its interface until it is closed or unplugged.
class SimHandle : public Device {
public:
    SimHandle(std::shared_ptr<SimBus::State> state, sim::SimDevice *device)
        : state_(std::move(state)), device_(device), generation_(device->generation()) {
        inPipe = 0x81;
        device_->claim(true);
    }

    ~SimHandle() override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (!gone()) device_->claim(false);
    }

    int control(const Setup &setup, uint8_t *data, unsigned timeoutMs, size_t *moved) override {
        std::unique_lock<std::mutex> lock(state_->mutex);
        state_->prepare();
        *moved = 0;
        bool toHost = setup.requestType & 0x80;
        SimTransfer transfer = started(true, setup, timeoutMs);
        if (!toHost) transfer.out.assign(reinterpret_cast<const char *>(data), setup.length);
        sim::Fault fault = gone() ? sim::Fault() : device_->faultFor(setup);
        int rc = gone() ? error::disconnected : fault.stall ? error::failed : error::none;
        if (!rc && fault.delayMs) rc = waitAnswer(lock, fault.delayMs, timeoutMs);
        if (!rc) rc = device_->answer(setup, data, moved);
        if (!rc && toHost) transfer.in.assign(reinterpret_cast<const char *>(data), *moved);
        transfer.error = rc;
        state_->record(std::move(transfer));
        return rc;
    }

    // An interrupt transfer as usbfs runs it: the device's reports arrive
    // in packets of at most kInterruptPacketSize bytes; a short packet or a
    // full buffer ends the transfer, a packet longer than the room left ends
    // it with an overflow (that report is lost), and at the time-out the
    // bytes already moved are delivered. A report cut by a full buffer goes
    // on in the next read.
    int readPipe(uint8_t *data, size_t length, unsigned timeoutMs, size_t *moved) override {
        std::unique_lock<std::mutex> lock(state_->mutex);
        state_->prepare();
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        Setup setup;
        setup.length = static_cast<uint16_t>(length);
        SimTransfer transfer = started(false, setup, timeoutMs);
        std::string received;
        int rc = error::none;
        for (;;) {
            if (gone()) {
                rc = error::disconnected;
                break;
            }
            if (cancelled_) {
                rc = error::interrupted;
                break;
            }
            if (sending_.empty() && !device_->takeInput(&sending_)) {
                if (Clock::now() >= deadline) {
                    rc = received.empty() ? error::timeout : error::none;
                    break;
                }
                waitSlice(lock, deadline);
                continue;
            }
            size_t packet = std::min(sending_.size(), sim::kInterruptPacketSize);
            if (packet > length - received.size()) {
                sending_.clear();
                rc = error::overflow;
                break;
            }
            received += sending_.substr(0, packet);
            sending_.erase(0, packet);
            if (packet < sim::kInterruptPacketSize || received.size() == length) break;
        }
        *moved = received.size();
        std::memcpy(data, received.data(), received.size());
        transfer.in = received;
        transfer.error = rc;
        state_->record(std::move(transfer));
        return rc;
    }

    void cancelReads() override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        cancelled_ = true;
        state_->changed.notify_all();
    }

private:
    SimTransfer started(bool control, const Setup &setup, unsigned timeoutMs) const {
        SimTransfer transfer;
        transfer.path = device_->path();
        transfer.control = control;
        transfer.setup = setup;
        transfer.timeoutMs = timeoutMs;
        return transfer;
    }

    bool gone() const { return !device_->plugged() || device_->generation() != generation_; }

    // Wakes for the next simulated second and for every command: the clock
    // only moves while someone looks, and an unplug must end a waiting
    // transfer at once.
    void waitSlice(std::unique_lock<std::mutex> &lock, Clock::time_point until) {
        state_->changed.wait_until(lock, state_->nextLook(until));
        state_->prepare();
    }

    // A report set to answer late: the answer comes after delayMs, or the
    // transfer ends at its time-out, whichever is first; an unplug ends it
    // meanwhile.
    int waitAnswer(std::unique_lock<std::mutex> &lock, unsigned delayMs, unsigned timeoutMs) {
        Clock::time_point until = Clock::now() + std::chrono::milliseconds(std::min(delayMs, timeoutMs));
        while (!gone() && Clock::now() < until) waitSlice(lock, until);
        if (gone()) return error::disconnected;
        return delayMs > timeoutMs ? error::timeout : error::none;
    }

    std::shared_ptr<SimBus::State> state_;
    sim::SimDevice *device_;
    unsigned generation_;
    bool cancelled_ = false;
    std::string sending_;  // the rest of a report a full buffer cut
};

}  // namespace

SimBus::SimBus(std::shared_ptr<State> state) : state_(std::move(state)) {}

SimBus::~SimBus() = default;

std::shared_ptr<SimBus> SimBus::create(const SimOptions &options, std::string *problem) {
    auto state = std::make_shared<State>();
    for (size_t i = 0; i < options.fixtures.size(); ++i) {
        sim::Fixture fixture;
        if (!sim::loadFixture(options.fixtures[i], &fixture, problem)) return nullptr;
        if (fixture.hasDevice)
            state->devices.push_back(
                std::make_unique<sim::SimDevice>(fixture, i, "sim-usb:" + std::to_string(state->devices.size())));
        for (const sim::OtherDevice &other : fixture.others)
            state->devices.push_back(
                std::make_unique<sim::SimDevice>(other, i, "sim-usb:" + std::to_string(state->devices.size())));
    }
    state->speed = options.speed >= 0 ? options.speed : 0;
    state->keptTransfers = options.keptTransfers;
    state->controlPath = options.controlFile;
    if (!state->controlPath.empty()) {
        State *owner = state.get();
        state->watch = std::make_unique<sim::ControlWatch>(state->controlPath, [owner] {
            std::lock_guard<std::mutex> lock(owner->mutex);
            owner->catchUp();
        });
        // The lines already there, once the watch sees every later one.
        std::lock_guard<std::mutex> lock(state->mutex);
        state->catchUp();
    }
    if (!options.logFile.empty() && !(state->log = std::fopen(options.logFile.c_str(), "ae"))) {
        *problem = options.logFile + ": cannot be opened for the transfer log";
        return nullptr;
    }
    return std::shared_ptr<SimBus>(new SimBus(state));
}

SimOptions SimBus::optionsFromEnvironment() {
    SimOptions options;
    const char *fixtures = std::getenv("TARVO_USB_SIM_FIXTURE");
    std::istringstream list(fixtures && *fixtures ? fixtures : "bin/sim_ups.txt");
    for (std::string path; std::getline(list, path, ':');)
        if (!path.empty()) options.fixtures.push_back(path);
    const char *speed = std::getenv("TARVO_USB_SIM_SPEED");
    char *end = nullptr;
    double factor = speed ? std::strtod(speed, &end) : 1;
    options.speed = speed && (!*speed || *end || !(factor >= 0)) ? 1 : factor;
    const char *control = std::getenv("TARVO_USB_SIM_CONTROL");
    if (control) options.controlFile = control;
    const char *log = std::getenv("TARVO_USB_SIM_LOG");
    if (log) options.logFile = log;
    return options;
}

int SimBus::list(std::vector<BusDevice> *devices) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->prepare();
    devices->clear();
    for (auto &device : state_->devices)
        if (device->plugged())
            devices->push_back(BusDevice{device->hardwareId(), device->setupClass(), device->path()});
    return error::none;
}

int SimBus::open(const std::string &path, std::unique_ptr<Device> *device, OpenStep *failedStep) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->prepare();
    sim::SimDevice *found = state_->find(path);
    *failedStep = OpenStep::open;
    if (!found || !found->plugged()) return error::notFound;
    // A device the simulator only lists stands for one that another driver holds.
    *failedStep = OpenStep::claim;
    if (!found->isUps() || found->claimed()) return error::busy;
    *device = std::make_unique<SimHandle>(state_, found);
    return error::none;
}

bool SimBus::command(const std::string &line, std::string *problem) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->prepare();
    return state_->run(line, problem);
}

void SimBus::runControlFile() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->catchUp();
}

std::string SimBus::takeFailure(const std::string &call) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->prepare();
    auto found = state_->failures.find(call);
    if (found == state_->failures.end() || !found->second.left) return std::string();
    --found->second.left;
    return found->second.error;
}

std::vector<SimTransfer> SimBus::transfers() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return std::vector<SimTransfer>(state_->transfers.begin(), state_->transfers.end());
}

void SimBus::clearTransfers() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->transfers.clear();
}

std::string SimBus::reportDescriptor(size_t fixture) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (auto &device : state_->devices)
        if (device->isUps() && device->fixtureIndex() == fixture) return device->reportDescriptor();
    return std::string();
}

}  // namespace usb
