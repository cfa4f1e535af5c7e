// The manager's control program, run without a shell; the service's state is
// polled the way the service life cycle expects (200 ms steps, 30 s).
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/file/whole_file.h"
#include "platform/process/process.h"
#include "service.h"

namespace service {

namespace {

using Clock = std::chrono::steady_clock;

const std::chrono::milliseconds kPollPause(200);
const int kMostPolls = 150;
// Counted on the clock, since each query of the control program takes time of its own.
const std::chrono::milliseconds kWaitBudget(30000);

std::string controlProgram() {
    const char *program = std::getenv("TARVO_SYSTEMCTL");
    return program && *program ? program : "/bin/systemctl";
}

// The first line the control program printed; false when it could not run.
bool runControl(std::vector<std::string> args, std::string *firstLine = nullptr, uint32_t *exitCode = nullptr) {
    args.insert(args.begin(), controlProgram());
    uint32_t code;
    std::string out, err;
    if (!process::run(args, &code, &out, &err)) return false;
    if (firstLine) *firstLine = out.substr(0, out.find('\n'));
    if (exitCode) *exitCode = code;
    return true;
}

bool succeeds(const std::vector<std::string> &args) {
    uint32_t code;
    return runControl(args, nullptr, &code) && code == 0;
}

std::string unitOf(const std::string &name) { return name + ".service"; }

std::string unitPath(const std::string &name) { return unitFolder() + "/" + unitOf(name); }

// "active", "inactive", "failed", "activating", ...; empty when unknown.
std::string activeState(const std::string &name) {
    std::string state;
    runControl({"is-active", unitOf(name)}, &state);
    return state;
}

bool isMissing(const std::string &name) {
    std::string loadState;
    return runControl({"show", "-p", "LoadState", "--value", unitOf(name)}, &loadState) && loadState == "not-found";
}

// Polls the unit's state until it is one of the wanted ones (true), the
// state cannot be read, or the budget is spent.
bool waitForState(const std::string &name, std::initializer_list<const char *> wanted) {
    Clock::time_point deadline = Clock::now() + kWaitBudget;
    for (int poll = 0; poll < kMostPolls; ++poll) {
        std::string state = activeState(name);
        if (state.empty()) return false;
        for (const char *one : wanted)
            if (state == one) return Clock::now() < deadline;
        if (Clock::now() + kPollPause >= deadline) return false;
        std::this_thread::sleep_for(kPollPause);
    }
    return false;
}

}  // namespace

bool managerReachable() {
    std::string state;
    if (!runControl({"is-system-running"}, &state)) return false;
    return !state.empty() && state != "offline" && state != "unknown";
}

bool install(const UnitConfig &config) {
    std::string text = unitText(config);
    if (!isValidName(config.name) || text.empty()) return false;
    if (file::replaceWholeFile(unitPath(config.name), text, 0644) != 0) return false;
    if (!succeeds({"daemon-reload"})) return false;
    if (config.manualStart) {
        succeeds({"disable", unitOf(config.name)});
        return true;
    }
    return succeeds({"enable", unitOf(config.name)});
}

bool uninstall(const std::string &name) {
    if (!isValidName(name) || access(unitPath(name).c_str(), F_OK) != 0) return false;
    succeeds({"disable", unitOf(name)});
    if (unlink(unitPath(name).c_str()) != 0) return false;
    succeeds({"daemon-reload"});
    return true;
}

bool start(const std::string &name) {
    if (!isValidName(name) || isMissing(name)) return false;
    succeeds({"start", "--no-block", unitOf(name)});
    return waitForState(name, {"active"});
}

bool stop(const std::string &name) {
    if (!isValidName(name) || isMissing(name)) return true;
    succeeds({"stop", "--no-block", unitOf(name)});
    return waitForState(name, {"inactive", "failed"});
}

}  // namespace service
