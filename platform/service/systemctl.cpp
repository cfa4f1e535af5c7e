// The manager's control program, run without a shell; the service's state is
// polled the way the service life cycle expects (200 ms steps, 30 s).
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/file/replace_file.h"
#include "platform/process/process.h"
#include "service.h"

namespace service {

namespace {

const int kPollMs = 200;
const int kStartPolls = 150;
const int kStopBudgetMs = 30000;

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

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs)); }

}  // namespace

bool managerReachable() {
    std::string state;
    if (!runControl({"is-system-running"}, &state)) return false;
    return !state.empty() && state != "offline" && state != "unknown";
}

bool install(const UnitConfig &config) {
    std::string text = unitText(config);
    if (!isValidName(config.name) || text.empty()) return false;
    if (fileplatform::replaceFile(unitPath(config.name), text, 0644) != 0) return false;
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
    for (int poll = 0; poll < kStartPolls; ++poll) {
        std::string state = activeState(name);
        if (state.empty()) return false;
        if (state == "active") return true;
        pause();
    }
    return false;
}

bool stop(const std::string &name) {
    if (!isValidName(name) || isMissing(name)) return true;
    succeeds({"stop", "--no-block", unitOf(name)});
    for (int budget = kStopBudgetMs;;) {
        std::string state = activeState(name);
        if (state.empty()) return false;
        pause();
        budget -= kPollMs;
        if (state == "inactive" || state == "failed") return budget > 0;
        if (budget <= 0) return false;
    }
}

}  // namespace service
