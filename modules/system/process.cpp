// Programs and documents: exec, open, and the environment children inherit.
#include <cstdlib>
#include <string>
#include <vector>

#include "host/builtin.h"
#include "platform/process/process.h"
#include "system.h"

using system_module::api;
using system_module::isAbsent;
using system_module::utf8Of;

namespace {

double numberOr(HostContext *cx, int argc, const HostValue *argv, int index, double def) {
    return isAbsent(cx, argc, argv, index) ? def : api->valueToNumber(cx, argv[index]);
}

// Captured text ends before the first NUL byte.
HostValue capturedText(HostContext *cx, const std::string &bytes) {
    size_t end = bytes.find('\0');
    return api->makeStringN(cx, bytes.data(), end == std::string::npos ? bytes.size() : end);
}

struct ExecOutcome {
    bool exited = false;
    uint32_t exitCode = 0;
    process::Capture capture = process::Capture::complete;
    std::string out, err;
};

// Runs outside the request: the child's output and its end.
void awaitChild(process::Child &child, bool capture, ExecOutcome *outcome) {
    if (capture) outcome->capture = process::readOutput(child, &outcome->out, &outcome->err);
    outcome->exited = process::waitExit(child.pid, &outcome->exitCode);
}

// The parameters of open: a text split by the quoting rules, or an array
// whose elements are the arguments as they stand.
std::vector<std::string> openArguments(HostContext *cx, int argc, const HostValue *argv) {
    if (isAbsent(cx, argc, argv, 1)) return {};
    unsigned length = 0;
    if (!api->JS_GetArrayLength(cx, argv[1], &length)) return process::splitArguments(utf8Of(cx, argv[1]));
    std::vector<std::string> arguments;
    for (unsigned i = 0; i < length; ++i) {
        HostValue element;
        api->JS_GetElement(cx, argv[1], i, &element);
        arguments.push_back(utf8Of(cx, element));
    }
    return arguments;
}

}  // namespace

// System.setEnv(name, value): children started later inherit it; an empty value removes it.
int system_setEnv(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *) {
    std::string name = api->valueToBytes(cx, argv[0]);
    std::string value = api->valueToBytes(cx, argv[1]);
    if (value.empty()) unsetenv(name.c_str());
    else setenv(name.c_str(), value.c_str(), 1);
    return 1;
}

// System.exec(command, [directory], [wait], [silent], [useExecV]) -> false, true or {returnValue, stdout, stderr}
int system_exec(HostContext *cx, HostValue, int argc, const HostValue *argv, HostValue *rval) {
    process::SpawnRequest request;
    request.argv = process::splitCommandLine(utf8Of(cx, argv[0]));
    if (!isAbsent(cx, argc, argv, 1)) request.directory = utf8Of(cx, argv[1]);
    bool wait = numberOr(cx, argc, argv, 2, 0) != 0;
    bool silent = numberOr(cx, argc, argv, 3, 1) != 0;
    numberOr(cx, argc, argv, 4, 0);  // useExecV is converted and has no effect
    request.capture = wait && silent;

    process::Child child;
    if (process::spawn(request, &child) != 0) {
        *rval = host::makeBoolean(cx, false);
        return 1;
    }
    if (!wait) {
        process::releaseChild(child.pid);
        *rval = host::makeBoolean(cx, true);
        return 1;
    }
    ExecOutcome outcome;
    {
        HostUnlocked unlocked(api, cx);
        awaitChild(child, request.capture, &outcome);
    }

    if (outcome.capture == process::Capture::noMemoryForStdout) {
        api->JS_ReportError(cx, "System: cannot allocate memory for stdout");
        return 0;
    }
    if (outcome.capture == process::Capture::noMemoryForStderr) {
        api->JS_ReportError(cx, "System: cannot allocate memory for stderr");
        return 0;
    }
    *rval = api->createObject(cx, HOST_NO_VALUE);
    if (outcome.exited) host::defineReadOnly(cx, *rval, "returnValue", api->makeNumber(cx, outcome.exitCode));
    if (request.capture) {
        host::defineReadOnly(cx, *rval, "stdout", capturedText(cx, outcome.out));
        host::defineReadOnly(cx, *rval, "stderr", capturedText(cx, outcome.err));
    }
    return 1;
}

// System.open(file, [params], ['runas']) -> bool; params a text or an array of arguments
int system_open(HostContext *cx, HostValue, int argc, const HostValue *argv, HostValue *rval) {
    std::string file = utf8Of(cx, argv[0]);
    std::vector<std::string> params = openArguments(cx, argc, argv);
    bool elevate = !isAbsent(cx, argc, argv, 2);
    bool started;
    {
        HostUnlocked unlocked(api, cx);
        started = process::openWithDesktop(file, params, elevate);
    }
    *rval = host::makeBoolean(cx, started);
    return 1;
}
