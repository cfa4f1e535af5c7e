// The service manager: the agent's unit file, the manager's control program
// (TARVO_SYSTEMCTL, default /bin/systemctl) and the readiness protocol the
// manager offers the service through NOTIFY_SOCKET.
#pragma once

#include <string>

namespace service {

struct UnitConfig {
    std::string name;         // unit name without ".service"
    std::string commandLine;  // program in quotes, then its arguments, by the other platform's rules
    std::string description;
    std::string user;  // empty: root
    bool manualStart = false;
    long long restartDelayMs = -1;  // negative: never restarted
};

// True for a name that can stand for a unit file inside the unit folder.
bool isValidName(const std::string &name);

// The folder the unit files go to: TARVO_UNIT_DIR, default /etc/systemd/system.
std::string unitFolder();

// The unit file's text; empty when the configuration cannot be written as a
// unit (no program, a line break or other control character in a field).
std::string unitText(const UnitConfig &config);

// False when the control program cannot be run or reaches no manager.
bool managerReachable();

// Each runs the control program and waits as the service life cycle needs.
bool install(const UnitConfig &config);   // written, reloaded and, unless manual, enabled
bool uninstall(const std::string &name);  // the unit file was there and is gone
bool start(const std::string &name);      // active within 150 polls of 200 ms
bool stop(const std::string &name);       // inactive within 30 s, or no such unit

// True when the process was started by a manager that waits for its readiness.
bool startedByManager();
// Sends one state line ("READY=1", "STOPPING=1") to the manager; false
// when there is no manager or the datagram cannot be sent.
bool notify(const char *state);

}  // namespace service
