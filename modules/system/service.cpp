// System.controlService: the process as a service of the manager, and the
// manager's units installed, started, stopped and removed.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "host/builtin.h"
#include "platform/service/service.h"
#include "system.h"

using system_module::api;

namespace {

const char *kStartText = "if(System.control) System.control('CONTROL_START');";
const char *kStopText = "if(System.control) System.control('CONTROL_STOP');";

// Written by the service's own thread and read by the stopping one.
std::atomic<bool> reportedReady{false};

// The manager's stop request (a terminate signal), awaited by the thread
// inside CONTROL_REGISTER.
struct StopRequest {
    std::mutex lock;
    std::condition_variable arrived;
    bool awaited = false;
    bool requested = false;
};

StopRequest &stopRequest() {
    static StopRequest request;
    return request;
}

bool startServiceMain() {
    try {
        std::thread([] { system_module::evaluateControlText(kStartText); }).detach();
        return true;
    } catch (const std::system_error &) {
        return false;
    }
}

void waitForStopRequest() {
    StopRequest &request = stopRequest();
    std::unique_lock<std::mutex> hold(request.lock);
    request.arrived.wait(hold, [&request] { return request.requested; });
}

// From now on (or no longer) control events are the manager's stop request.
void awaitStopRequest(bool awaited) {
    std::lock_guard<std::mutex> hold(stopRequest().lock);
    stopRequest().awaited = awaited;
}

// Outside a manager, or when the service cannot be run, it returns at once.
void runAsService(HostContext *cx) {
    if (!service::startedByManager() || !system_module::watchControlEvents()) return;
    awaitStopRequest(true);
    if (!startServiceMain()) {
        awaitStopRequest(false);
        return;
    }
    HostUnlocked unlocked(api, cx);
    waitForStopRequest();
    system_module::evaluateControlText(kStopText);
}

// Stopping is reported only once ready was.
void report(HostContext *cx, bool ready) {
    if (!ready && !reportedReady) return;
    HostUnlocked unlocked(api, cx);
    if (service::notify(ready ? "READY=1" : "STOPPING=1")) reportedReady = ready;
}

service::UnitConfig unitConfigOf(HostContext *cx, HostValue config, bool *hasCommandLine) {
    service::UnitConfig unit;
    unit.name = system_module::utf8Property(cx, config, "serviceName");
    unit.commandLine = system_module::utf8Property(cx, config, "commandLine", hasCommandLine);
    unit.description = system_module::utf8Property(cx, config, "description");
    if (unit.description.empty()) unit.description = system_module::utf8Property(cx, config, "displayName");
    // The account alone: the manager starts it without its password.
    unit.user = system_module::utf8Property(cx, config, "serviceStartName");
    unit.manualStart = system_module::toInt32(api->readNumberProperty(cx, config, "manualStart", 0)) != 0;
    unit.restartDelayMs = system_module::toInt32(api->readNumberProperty(cx, config, "onErrorRestartDelay", -1));
    return unit;
}

// The four commands that act on units (any other leaves the result
// undefined); 0 when the manager cannot be reached.
int controlUnit(HostContext *cx, const std::string &command, HostValue config, HostValue *rval) {
    bool (*action)(const std::string &) = command == "SERVICE_UNINSTALL" ? service::uninstall
                                          : command == "SERVICE_START"   ? service::start
                                          : command == "SERVICE_STOP"    ? service::stop
                                                                         : nullptr;
    bool installing = command == "SERVICE_INSTALL";
    if (!action && !installing) return 1;
    bool hasCommandLine;
    service::UnitConfig unit = unitConfigOf(cx, config, &hasCommandLine);
    if (installing && !hasCommandLine) return 1;
    bool reachable, done;
    {
        HostUnlocked unlocked(api, cx);
        reachable = service::managerReachable();
        done = reachable && (installing ? service::install(unit) : action(unit.name));
    }
    if (!reachable) {
        api->JS_ReportError(cx, "Unable to open Service Control Manager");
        return 0;
    }
    *rval = host::makeBoolean(cx, done);
    return 1;
}

}  // namespace

bool system_module::serviceTakesControlEvent() {
    StopRequest &request = stopRequest();
    std::lock_guard<std::mutex> hold(request.lock);
    if (!request.awaited) return false;
    request.requested = true;
    request.arrived.notify_all();
    return true;
}

// System.controlService(command, serviceConfig)
int system_controlService(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    std::string command = host::bytesOf(cx, argv[0]);
    if (host::isUndefined(cx, argv[1])) {
        api->JS_ReportError(cx, "System: serviceConfig is undefined");
        return 0;
    }
    if (command == "CONTROL_REGISTER") runAsService(cx);
    else if (command == "CONTROL_START") report(cx, true);
    else if (command == "CONTROL_STOP") report(cx, false);
    else return controlUnit(cx, command, argv[1], rval);
    return 1;
}
