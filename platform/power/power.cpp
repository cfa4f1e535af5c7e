// The power tools take the request and return; the machine stops later.
#include "power.h"

#include <cstdint>
#include <cstdlib>

#include "platform/process/process.h"

namespace power {

namespace {

// An empty variable counts as unset. Its value becomes one argument, so spaces in it do not split
// it.
std::string program(const char *tool) {
    const char *replacement = std::getenv("TARVO_POWER_COMMAND");
    return replacement && *replacement ? replacement : tool;
}

}  // namespace

std::vector<std::string> commandFor(Action action, bool force) {
    const char *kNoInhibitors = "--check-inhibitors=no";
    switch (action) {
    case Action::logOff: return {program("/bin/loginctl"), "terminate-session", "self"};
    case Action::hibernate: return {program("/bin/systemctl"), "hibernate", kNoInhibitors};
    case Action::powerOff:
    case Action::reboot: {
        std::vector<std::string> command{program("/bin/systemctl"), action == Action::reboot ? "reboot" : "poweroff"};
        // A forced reboot gives systemctl, reboot, --check-inhibitors=no; unforced, the list ends
        // at reboot.
        if (force) command.push_back(kNoInhibitors);
        return command;
    }
    }
    // Reached only by a value outside the enumeration, which yields an empty command.
    return {};
}

bool request(Action action, bool force) {
    process::SpawnRequest spawn;
    spawn.argv = commandFor(action, force);
    process::Child child;
    if (process::spawn(spawn, &child) != 0) return false;
    // Starts as a failure, so a status that was not filled in cannot pass for success.
    uint32_t exitCode = 1;
    return process::waitExit(child.pid, &exitCode) && exitCode == 0;
}

}  // namespace power
