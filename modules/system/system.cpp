// The System object: the operating system as scripts see it.
#include <cstdio>
#include <cstring>

#include "host/builtin.h"

namespace {

const HostApi *api;

// System.evaluate(fileName, source) -> completion value
int system_evaluate(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    const char *fileName = api->valueToBytes(cx, argv[0]);
    const char *source = api->valueToBytes(cx, argv[1]);
    return api->evaluateScript(cx, fileName, source, rval);
}

// System.print(msg): the bytes as they are, then a line feed.
int system_print(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *) {
    const char *bytes = api->valueToBytes(cx, argv[0]);
    std::fwrite(bytes, 1, api->valueLength(cx, argv[0]), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return 1;
}

const HostFunctionSpec kSystemFunctions[] = {
    {"evaluate", system_evaluate, 1, 2, "System.evaluate(<script file name>, <script source>)"},
    {"print", system_print, 1, 1, "System.print(<msg>)"},
    {nullptr, nullptr, 0, 0, nullptr},
};

}  // namespace

void registerSystem(HostContext *cx, const HostApi *hostApi) {
    api = hostApi;
    HostValue system = api->createObject(cx, HOST_NO_VALUE);
    api->JS_DefineFunctions(cx, system, kSystemFunctions);
    api->JS_DefineProperty(cx, api->JS_GetGlobalObject(cx), "System", system, nullptr, nullptr, HOST_PROP_ENUMERATE);
}
