// System.enumProcesses: the running processes from /proc.
#include <vector>

#include "host/builtin.h"
#include "platform/sysinfo/sysinfo.h"
#include "system.h"

using system_module::api;

namespace {

// As many as the list the platform's own call fills.
const size_t kMaxProcesses = 1024;

// Builds one element of the result; both properties are defined read-only, so a script gets a
// snapshot that it cannot reassign.
HostValue processObject(HostContext *cx, const sysinfo::ProcessEntry &process) {
    HostValue entry = api->createObject(cx, HOST_NO_VALUE);
    host::defineReadOnly(cx, entry, "name", host::makeUtf8(cx, process.name));
    host::defineReadOnly(cx, entry, "pid", api->makeNumber(cx, process.pid));
    return entry;
}

}  // namespace

// System.enumProcesses() -> [{name, pid}, ...]
int system_enumProcesses(HostContext *cx, HostValue, int, const HostValue *, HostValue *rval) {
    std::vector<sysinfo::ProcessEntry> processes;
    // Any nonzero result fails the whole call: the error is reported and rval stays unset, so a
    // script never gets a partial list.
    if (sysinfo::listProcesses("/proc", kMaxProcesses, &processes) != 0) {
        api->JS_ReportError(cx, "Unable to enumerate processes");
        return 0;
    }
    // The array starts at length 0 and grows as indexes 0, 1, 2 are set in the order listed; no
    // processes give an empty array.
    HostValue list = api->JS_NewArrayObject(cx, 0, nullptr);
    for (size_t i = 0; i < processes.size(); ++i)
        api->JS_SetElement(cx, list, static_cast<unsigned>(i), processObject(cx, processes[i]));
    *rval = list;
    return 1;
}
