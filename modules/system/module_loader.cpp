// External native modules: shared libraries that export initModule and
// receive the host API table.
#include <cstdio>
#include <string>

#include "host/builtin.h"
#include "platform/library/library.h"
#include "system.h"

using system_module::api;

// System.loadModule(path) -> bool; a bare name comes from the system library folders only
int system_loadModule(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    std::string path = system_module::utf8Of(cx, argv[0]);
    const char *shown = api->valueToBytes(cx, argv[0]);
    void *library = library::open(path);
    HostModuleInit init = library ? reinterpret_cast<HostModuleInit>(library::symbol(library, "initModule")) : nullptr;
    if (!init) {
        // The library stays loaded when only its entry is missing.
        std::printf("Unable to %s module '%s'\n", library ? "init" : "load", shown);
        std::fflush(stdout);
        *rval = host::makeBoolean(cx, false);
        return 1;
    }
    init(cx, host::hostApi());
    *rval = host::makeBoolean(cx, true);
    return 1;
}
