// Live behaviour of the simulated UPS, one simulated second at a time: the
// battery discharges while the output runs without mains and recharges on
// mains; the delays written to DelayBeforeShutdown, DelayBeforeStartup and
// DelayBeforeReboot count down to 0, then turn the output (or the outlet)
// off or on. An output that went off on battery comes back when the mains
// returns.
#include <cmath>

#include "model.h"

namespace usb::sim {

namespace {

const char kACPresent[] = "UPS.PowerSummary.PresentStatus.ACPresent";
const char kCharging[] = "UPS.PowerSummary.PresentStatus.Charging";
const char kDischarging[] = "UPS.PowerSummary.PresentStatus.Discharging";
const char kFullyCharged[] = "UPS.PowerSummary.PresentStatus.FullyCharged";
const char kBelowLimit[] = "UPS.PowerSummary.PresentStatus.BelowRemainingCapacityLimit";
const char kShutdownImminent[] = "UPS.PowerSummary.PresentStatus.ShutdownImminent";
const char kOutputGood[] = "UPS.PowerSummary.PresentStatus.Good";
const char kCapacity[] = "UPS.PowerSummary.RemainingCapacity";
const char kCapacityLimit[] = "UPS.PowerSummary.RemainingCapacityLimit";
const char kRunTime[] = "UPS.PowerSummary.RunTimeToEmpty";
const char kOutletPrefix[] = "UPS.OutletSystem.Outlet[";
const char kSwitchOnOff[] = "].PresentStatus.SwitchOnOff";

const char *const kInputMeasures[] = {"UPS.PowerConverter.Input[1].Voltage", "UPS.PowerConverter.Input[1].Frequency"};
const char *const kOutputMeasures[] = {
    "UPS.PowerConverter.Output.Voltage",       "UPS.PowerConverter.Output.Frequency",
    "UPS.PowerConverter.Output.Current",       "UPS.PowerConverter.Output.ActivePower",
    "UPS.PowerConverter.Output.ApparentPower", "UPS.PowerSummary.PercentLoad",
};

constexpr double kRechargeSeconds = 7200;        // from empty to full
constexpr double kDefaultRunTimeSeconds = 1800;  // on a full battery, when the fixture gives none

// The outlet number of "UPS.OutletSystem.Outlet[n]..." (0 for any other path)
// and the rest of the path after "].".
unsigned outletOf(const std::string &path, std::string *rest) {
    const size_t prefix = sizeof kOutletPrefix - 1;
    if (path.compare(0, prefix, kOutletPrefix) != 0) return 0;
    size_t close = path.find(']', prefix);
    if (close == std::string::npos || close == prefix || close - prefix > 3) return 0;
    if (path.find_first_not_of("0123456789", prefix) != close) return 0;
    if (rest) *rest = path.substr(close + 1);
    return static_cast<unsigned>(std::stoul(path.substr(prefix, close - prefix)));
}

std::string outletPath(unsigned outlet, const char *rest) { return kOutletPrefix + std::to_string(outlet) + rest; }

}  // namespace

Behaviour::Behaviour(Reports &reports) : reports_(reports) {
    const struct {
        const char *name;
        Event event;
    } kDelays[] = {{"DelayBeforeShutdown", Event::shutdown},
                   {"DelayBeforeStartup", Event::startup},
                   {"DelayBeforeReboot", Event::reboot}};
    for (const std::string &path : reports.paths()) {
        std::string rest;
        unsigned outlet = outletOf(path, &rest);
        for (const auto &delay : kDelays) {
            if ((outlet && rest == std::string(".") + delay.name) ||
                path == std::string("UPS.PowerSummary.") + delay.name)
                countdowns_.push_back(Countdown{path, outlet, delay.event});
        }
        if (outlet && rest == std::string(kSwitchOnOff + 1)) outletOn_[outlet] = reports.value(path) != 0;
    }
    for (const char *path : kInputMeasures)
        if (reports.hasPath(path)) measures_.push_back(Measure{path, true, reports.value(path)});
    for (const char *path : kOutputMeasures)
        if (reports.hasPath(path)) measures_.push_back(Measure{path, false, reports.value(path)});
    if (reports.hasPath(kACPresent)) mains_ = reports.value(kACPresent) != 0;
    if (reports.hasPath(kCapacity)) capacity_ = static_cast<double>(reports.value(kCapacity));
    int64_t runTime = reports.value(kRunTime);
    fullRunTime_ = runTime > 0 && capacity_ > 0 ? runTime * 100 / capacity_ : kDefaultRunTimeSeconds;
    sync();
}

void Behaviour::tick() {
    restart();
    for (Countdown &countdown : countdowns_) {
        if (!countdown.armed) continue;
        int64_t left = reports_.value(countdown.path);
        if (left > 0) reports_.setValue(countdown.path, --left);
        if (left > 0) continue;
        countdown.armed = false;
        reports_.setValue(countdown.path, -1);
        fire(countdown);
    }
    if (!mains_ && outputOn_) {
        capacity_ -= 100 / fullRunTime_;
        if (capacity_ <= 0) {
            capacity_ = 0;
            outputOn_ = false;
            restartOnMains_ = true;
        }
    } else if (mains_ && capacity_ < 100) {
        capacity_ = std::fmin(100, capacity_ + 100 / kRechargeSeconds);
    }
    sync();
}

void Behaviour::setMains(bool present) {
    mains_ = present;
    sync();
}

void Behaviour::written(const std::string &path) {
    for (Countdown &countdown : countdowns_)
        if (countdown.path == path) countdown.armed = reports_.value(path) >= 0;
}

void Behaviour::adopted(const std::string &path) {
    int64_t value = reports_.value(path);
    if (path == kACPresent) mains_ = value != 0;
    if (path == kCapacity) capacity_ = static_cast<double>(value);
    if (path == kRunTime && value > 0 && capacity_ > 0) fullRunTime_ = value * 100 / capacity_;
    for (Measure &measure : measures_)
        if (measure.path == path && value != 0 && (measure.fromInput ? mains_ : outputOn_)) measure.nominal = value;
    std::string rest;
    unsigned outlet = outletOf(path, &rest);
    if (outlet && rest == std::string(kSwitchOnOff + 1)) outletOn_[outlet] = value != 0;
    written(path);
    sync();
}

void Behaviour::fire(const Countdown &countdown) {
    if (countdown.outlet) {
        outletOn_[countdown.outlet] = countdown.event == Event::startup;
        if (countdown.event == Event::reboot) outletRestarts_.insert(countdown.outlet);
        return;
    }
    switch (countdown.event) {
        case Event::shutdown:
            outputOn_ = false;
            restartOnMains_ = !mains_;
            break;
        case Event::startup:
            if (outputOn_) break;
            outputOn_ = mains_;
            restartOnMains_ = !mains_;
            break;
        case Event::reboot:
            outputOn_ = false;
            restartOnMains_ = true;
            break;
    }
}

// Runs at the start of a second, so that an output turned off stays off
// for at least one second before it comes back.
void Behaviour::restart() {
    bool startupRunning = false;
    for (const Countdown &countdown : countdowns_)
        startupRunning |= countdown.armed && !countdown.outlet && countdown.event == Event::startup;
    if (!outputOn_ && restartOnMains_ && mains_ && !startupRunning) {
        outputOn_ = true;
        restartOnMains_ = false;
    }
    for (unsigned outlet : outletRestarts_) outletOn_[outlet] = true;
    outletRestarts_.clear();
}

// Fields the model derives change only when the model's own value for them
// changes, so that a value a control command set holds until the
// simulation has a reason to change it.
void Behaviour::derive(const std::string &path, int64_t value) {
    auto last = derived_.find(path);
    if (last != derived_.end() && last->second == value) return;
    derived_[path] = value;
    reports_.setValue(path, value);
}

void Behaviour::sync() {
    int64_t capacity = std::llround(capacity_);
    bool below = reports_.hasPath(kCapacityLimit) && capacity < reports_.value(kCapacityLimit);
    derive(kACPresent, mains_);
    derive(kDischarging, !mains_ && outputOn_);
    derive(kCharging, mains_ && capacity < 100);
    derive(kFullyCharged, mains_ && capacity >= 100);
    derive(kBelowLimit, below);
    derive(kShutdownImminent, !mains_ && (below || capacity_ <= 0));
    derive(kOutputGood, outputOn_);
    derive(kCapacity, capacity);
    derive(kRunTime, std::llround(capacity_ * fullRunTime_ / 100));
    for (const Measure &measure : measures_)
        derive(measure.path, (measure.fromInput ? mains_ : outputOn_) ? measure.nominal : 0);
    for (const auto &outlet : outletOn_) derive(outletPath(outlet.first, kSwitchOnOff), outputOn_ && outlet.second);
}

}  // namespace usb::sim
