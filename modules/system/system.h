// The System object's natives, one file per seam; system.cpp holds the
// table that registers them. Conventions: an argument is absent when it was
// not passed or is undefined; operating-system failures are results, misuse
// throws the usage text.
#pragma once

#include <cstdint>
#include <string>

#include "host/binding.h"
#include "host/host_api.h"

namespace system_module {

// The host API table, set when the object is registered.
extern const HostApi *api;

bool isAbsent(HostContext *cx, int argc, const HostValue *argv, int index);

using host::toInt32;
using host::utf8Of;
using host::utf8Property;

// console.cpp: the terminal's and the manager's control events reach scripts,
// each callback text on a context of its own that shares the global object.
bool watchControlEvents();
void evaluateControlText(const char *text);
// service.cpp: true when a running service takes the event as its stop request.
bool serviceTakesControlEvent();

}  // namespace system_module

#define SYSTEM_NATIVE(name) int name(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval)

// system.cpp
SYSTEM_NATIVE(system_evaluate);

// console.cpp
SYSTEM_NATIVE(system_openConsole);
SYSTEM_NATIVE(system_print);
SYSTEM_NATIVE(system_printError);
SYSTEM_NATIVE(system_getchar);
SYSTEM_NATIVE(system_getInput);

// process.cpp
SYSTEM_NATIVE(system_setEnv);
SYSTEM_NATIVE(system_exec);
SYSTEM_NATIVE(system_open);

// threads.cpp
SYSTEM_NATIVE(system_createThread);
SYSTEM_NATIVE(system_sleep);
SYSTEM_NATIVE(system_getUptime);
SYSTEM_NATIVE(system_gc);
SYSTEM_NATIVE(system_exit);
SYSTEM_NATIVE(system_getPID);
SYSTEM_NATIVE(system_getProcessCycles);
SYSTEM_NATIVE(system_getThreadCycles);

// module_loader.cpp
SYSTEM_NATIVE(system_loadModule);

// info.cpp
SYSTEM_NATIVE(system_getSysName);
SYSTEM_NATIVE(system_getLocale);
SYSTEM_NATIVE(system_getCPULoad);
SYSTEM_NATIVE(system_getAdminRights);
SYSTEM_NATIVE(system_isUserInGroup);

// power.cpp
SYSTEM_NATIVE(system_shutdown);

// registry.cpp
SYSTEM_NATIVE(system_getRegistry);
SYSTEM_NATIVE(system_enumRegistry);
SYSTEM_NATIVE(system_setRegistry);
SYSTEM_NATIVE(system_delRegistry);

// links.cpp
SYSTEM_NATIVE(system_createLink);

// processes.cpp
SYSTEM_NATIVE(system_enumProcesses);

// service.cpp
SYSTEM_NATIVE(system_controlService);
