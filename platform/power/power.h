// Ending the session or the machine through the system's own tools, which
// stop every service in order: the host never calls reboot(2) itself.
#pragma once

#include <string>
#include <vector>

namespace power {

enum class Action { logOff, powerOff, reboot, hibernate };

// The command for the action, program first: systemctl for the machine,
// loginctl for the session, or TARVO_POWER_COMMAND in place of either with
// the same arguments. force lets no inhibitor lock hold the action back
// (hibernation is always forced; ending a session has nothing to force).
std::vector<std::string> commandFor(Action action, bool force);

// Runs that command and waits for it: true when it accepted the request
// (ended with status 0).
bool request(Action action, bool force);

}  // namespace power
