// What scripts learn about the machine: its name, locale, load and the
// process's rights.
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "host/builtin.h"
#include "platform/sysinfo/sysinfo.h"
#include "system.h"

using system_module::api;
using system_module::isAbsent;

namespace {

const char kStatFile[] = "/proc/stat";

// One measurement for the whole process: each call measures the load since
// the previous one, whichever thread made it.
std::mutex loadLock;
bool loadMeasured = false;
sysinfo::CpuTimes lastTimes;

// -1 when the processor times cannot be read; the first reading is tried
// again on the next call.
int measureLoad() {
    std::lock_guard<std::mutex> hold(loadLock);
    if (!loadMeasured) {
        if (!sysinfo::readCpuTimes(kStatFile, &lastTimes)) return -1;
        // The first value needs an interval to measure.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        loadMeasured = true;
    }
    sysinfo::CpuTimes now;
    if (!sysinfo::readCpuTimes(kStatFile, &now)) return -1;
    int load = sysinfo::loadBetween(lastTimes, now);
    lastTimes = now;
    return load;
}

}  // namespace

// System.getSysName([needle]) -> the system name, or whether it holds needle
int system_getSysName(HostContext *cx, HostValue, int argc, const HostValue *argv, HostValue *rval) {
    std::string name = sysinfo::systemName();
    if (isAbsent(cx, argc, argv, 0)) *rval = api->makeString(cx, name.c_str(), nullptr);
    else *rval = host::makeBoolean(cx, name.find(host::bytesOf(cx, argv[0])) != std::string::npos);
    return 1;
}

// System.getLocale([name]) -> the locale now in force
int system_getLocale(HostContext *cx, HostValue, int argc, const HostValue *argv, HostValue *rval) {
    std::string locale;
    if (isAbsent(cx, argc, argv, 0)) locale = sysinfo::useLocale(nullptr);
    else locale = sysinfo::useLocale(host::bytesOf(cx, argv[0]).c_str());
    *rval = api->makeString(cx, locale.c_str(), nullptr);
    return 1;
}

// System.getCPULoad() -> percent busy since the previous call, or undefined
int system_getCPULoad(HostContext *cx, HostValue, int, const HostValue *, HostValue *rval) {
    int load;
    {
        HostUnlocked unlocked(api, cx);
        load = measureLoad();
    }
    if (load >= 0) *rval = api->makeNumber(cx, load);
    return 1;
}

// System.getAdminRights() -> bool
int system_getAdminRights(HostContext *cx, HostValue, int, const HostValue *, HostValue *rval) {
    *rval = host::makeBoolean(cx, sysinfo::hasAdministratorRights());
    return 1;
}
