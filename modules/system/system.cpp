// The System object: one plain object of natives through which scripts
// reach the operating system. The natives live in the files of their seam.

#include "host/builtin.h"
#include "system.h"

namespace system_module {

// Null until registerSystem sets it, so no native may run before that. There is one pointer for
// the whole process: the threads that createThread starts use this same table.
const HostApi *api;

// The bounds test comes first, so argv is not read at or past argc: with argc 1, index 1 is absent
// without argv[1] being touched. A passed undefined counts the same, which is why
// System.exit(undefined) ends with code 0 just as System.exit() does.
bool isAbsent(HostContext *cx, int argc, const HostValue *argv, int index) {
    return index >= argc || host::isUndefined(cx, argv[index]);
}

}  // namespace system_module

using system_module::api;

// System.evaluate(fileName, source) -> completion value
int system_evaluate(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    // Both arguments must be present, since argc is not looked at here.
    const char *fileName = api->valueToBytes(cx, argv[0]);
    const char *source = api->valueToBytes(cx, argv[1]);
    // The engine writes the completion value straight into rval, and its return value becomes the
    // native's own, so a script that fails makes this call fail too.
    return api->evaluateScript(cx, fileName, source, rval);
}

namespace {

// Registration order is part of the object's shape; nargs is each
// function's length as scripts see it.
const HostFunctionSpec kSystemFunctions[] = {
    // script, console and programs
    {"evaluate", system_evaluate, 1, 2, "System.evaluate(<script file name>, <script source>)"},
    {"openConsole", system_openConsole, 1, 0, "System.openConsole()"},
    {"print", system_print, 1, 1, "System.print(<msg>)"},
    {"printError", system_printError, 1, 1, "System.printError(<msg>)"},
    {"getchar", system_getchar, 0, 0, "System.getchar()"},
    {"getInput", system_getInput, 0, 0, "System.getInput()"},
    {"setEnv", system_setEnv, 2, 2, "System.setEnv(<name>, <value>)"},
    {"exec", system_exec, 1, 1, "System.exec(<command>, [directory], [wait], [silent], [useExecV])"},
    {"open", system_open, 1, 1, "System.open(<file>, [params], ['runas'])"},
    // threads and the process
    {"createThread", system_createThread, 1, 1, "System.createThread(<function>)"},
    {"sleep", system_sleep, 1, 1, "System.sleep(<msDelay>)"},
    {"getUptime", system_getUptime, 0, 0, "System.getUptime()"},
    {"gc", system_gc, 0, 0, "System.gc()"},
    {"exit", system_exit, 1, 0, "System.exit([code])"},
    {"loadModule", system_loadModule, 1, 1, "System.loadModule(<path>)"},
    // the machine
    {"getSysName", system_getSysName, 1, 0, "System.getSysName([name])"},
    {"getLocale", system_getLocale, 1, 0, "System.getLocale([name])"},
    {"getPID", system_getPID, 0, 0, "System.getPID()"},
    {"getCPULoad", system_getCPULoad, 0, 0, "System.getCPULoad()"},
    {"getProcessCycles", system_getProcessCycles, 0, 0, "System.getProcessCycles()"},
    {"getThreadCycles", system_getThreadCycles, 0, 0, "System.getThreadCycles()"},
    {"getAdminRights", system_getAdminRights, 0, 0, "System.getAdminRights()"},
    {"isUserInGroup", system_isUserInGroup, 2, 2, "System.isUserInGroup(<uid>, <groupName>)"},
    {"shutdown", system_shutdown, 1, 1, "System.shutdown(<params>)"},
    // registry
    {"getRegistry", system_getRegistry, 1, 1, "System.getRegistry(<regRequest>)"},
    {"enumRegistry", system_enumRegistry, 1, 1, "System.enumRegistry(<regRequest>)"},
    {"setRegistry", system_setRegistry, 1, 0, "System.setRegistry(<regRequest>)"},
    {"delRegistry", system_delRegistry, 1, 0, "System.delRegistry(<regRequest>)"},
    // services
    {"controlService", system_controlService, 2, 2, "System.controlService(<command>, <serviceConfig>)"},
    // shortcuts and processes
    {"createLink", system_createLink, 1, 1, "System.createLink(<link>)"},
    {"enumProcesses", system_enumProcesses, 0, 0, "System.enumProcesses()"},
    {nullptr, nullptr, 0, 0, nullptr},
};

}  // namespace

void registerSystem(HostContext *cx, const HostApi *hostApi) {
    // Set before anything else, because the calls below and the natives in the table reach the
    // engine through it.
    api = hostApi;
    HostValue system = api->createObject(cx, HOST_NO_VALUE);
    // No count is passed: the null row marks the end of the table, so a new native has to go above
    // it.
    api->JS_DefineFunctions(cx, system, kSystemFunctions);
    // The functions are already in place when the object appears on the global, so no script can
    // find System half filled. The property is enumerable but not marked read-only, unlike the
    // values that the USB class defines on its elements.
    api->JS_DefineProperty(cx, api->JS_GetGlobalObject(cx), "System", system, nullptr, nullptr, HOST_PROP_ENUMERATE);
}
