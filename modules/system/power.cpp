// System.shutdown: the params words choose what ends, the session or the machine.
#include <string>

#include "host/builtin.h"
#include "platform/power/power.h"
#include "system.h"

using system_module::api;

namespace {

bool holds(const std::string &params, const char *word) { return params.find(word) != std::string::npos; }

// Tested in this order, so "-hibernate" wins over all, "-shutdown" over "-shutoff" and "-reboot".
power::Action actionFor(const std::string &params) {
    if (holds(params, "-hibernate")) return power::Action::hibernate;
    if (holds(params, "-shutdown") || holds(params, "-shutoff")) return power::Action::powerOff;
    if (holds(params, "-reboot")) return power::Action::reboot;
    return power::Action::logOff;
}

}  // namespace

// System.shutdown(params) -> true when the system took the request
int system_shutdown(HostContext *cx, HostValue, int argc, const HostValue *argv, HostValue *rval) {
    if (system_module::isAbsent(cx, argc, argv, 0)) {
        api->JS_ReportError(cx, "Native function format error: %s", "System.shutdown(<params>)");
        return 0;
    }
    std::string params = host::bytesOf(cx, argv[0]);
    power::Action action = actionFor(params);
    bool force = holds(params, "-force");
    bool accepted;
    {
        HostUnlocked unlocked(api, cx);
        accepted = power::request(action, force);
    }
    *rval = host::makeBoolean(cx, accepted);
    return 1;
}
