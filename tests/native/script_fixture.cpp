/*
 * Starts the script engine once per process and evaluates test scripts on it, giving back the
 * result or the exception as text. Each public function calls start() first, which also registers
 * the Probe natives. Between calls the main context stays suspended, with its depth in mainDepth;
 * run() resumes it, evaluates and suspends it again, while runOnNewContext() works in a context
 * and request of its own. Both go through evaluateOn(), whose wrapper script calls Probe.evaluate
 * and turns exceptions into text.
 */
#include "script_fixture.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "host/builtin.h"
#include "host/engine.h"
#include "host/runtime.h"

namespace testing_host {

namespace {

// Set once by start(). The natives and helpers use it without a check, so nothing here may run
// before start().
const HostApi *table;

// --- Probe: natives that exercise the host API table from a script -------

int probe_sleep(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *) {
    int ms = static_cast<int>(table->valueToNumber(cx, argv[0]));
    // The argument is converted before this guard exists, so no engine value is touched while the
    // thread sleeps.
    HostUnlocked unlocked(table, cx);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return 1;
}

int probe_yield(HostContext *cx, HostValue, int, const HostValue *, HostValue *rval) {
    // The depth that the suspend returns has to go back to the resume. The result is made only
    // afterwards, inside the request again.
    int depth = table->JS_SuspendRequest(cx);
    table->JS_ResumeRequest(cx, depth);
    *rval = table->makeNumber(cx, depth);
    return 1;
}

int probe_pointerRoundTrip(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    void *p = table->valueToPointer(cx, argv[0]);
    *rval = table->pointerToValue(cx, p);
    return 1;
}

int probe_readNumber(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    const char *name = table->valueToBytes(cx, argv[1]);
    *rval = table->makeNumber(cx, table->readNumberProperty(cx, argv[0], name, table->valueToNumber(cx, argv[2])));
    return 1;
}

int probe_readString(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    const char *name = table->valueToBytes(cx, argv[1]);
    // With a null default, a null result means there was no value to read, and the script gets
    // "(default)" instead.
    const char *text = table->readStringProperty(cx, argv[0], name, nullptr);
    *rval = text ? table->makeString(cx, text, nullptr) : table->makeString(cx, "(default)", nullptr);
    return 1;
}

int probe_valueCount(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    // The array ends with HOST_NO_VALUE and belongs to the caller, who frees it with JS_free. A
    // null result is passed on as a failure.
    HostValue *values = table->propertyValues(cx, argv[0]);
    if (!values) return 0;
    int n = 0;
    while (values[n] != HOST_NO_VALUE) ++n;
    table->JS_free(cx, values);
    *rval = table->makeNumber(cx, n);
    return 1;
}

int probe_needsTwo(HostContext *cx, HostValue, int argc, const HostValue *, HostValue *rval) {
    *rval = table->makeNumber(cx, argc);
    return 1;
}

int probe_fail(HostContext *cx, HostValue, int, const HostValue *, HostValue *) {
    table->JS_ReportError(cx, "Probe.fail: %s", "broken on purpose");
    return 0;
}

// A failure of the inner script is returned as this native's own, so the exception reaches the
// catch in evaluateOn()'s wrapper.
int probe_evaluate(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    return table->evaluateScript(cx, table->valueToBytes(cx, argv[0]), table->valueToBytes(cx, argv[1]), rval);
}

int probe_depth(HostContext *cx, HostValue, int, const HostValue *, HostValue *rval) {
    *rval = table->makeNumber(cx, host::requestDepth(cx));
    return 1;
}

const HostFunctionSpec kProbeFunctions[] = {
    {"sleep", probe_sleep, 1, 1, "Probe.sleep(<ms>)"},
    {"yield", probe_yield, 0, 0, "Probe.yield()"},
    {"pointerRoundTrip", probe_pointerRoundTrip, 1, 1, "Probe.pointerRoundTrip(<bytes>)"},
    {"readNumber", probe_readNumber, 3, 3, "Probe.readNumber(<obj>, <name>, <def>)"},
    {"readString", probe_readString, 2, 2, "Probe.readString(<obj>, <name>)"},
    {"valueCount", probe_valueCount, 1, 1, "Probe.valueCount(<obj>)"},
    {"needsTwo", probe_needsTwo, 1, 2, "Probe.needsTwo(<a>, <b>)"},
    {"fail", probe_fail, 0, 0, "Probe.fail()"},
    {"evaluate", probe_evaluate, 2, 2, "Probe.evaluate(<file>, <source>)"},
    {"depth", probe_depth, 0, 0, "Probe.depth()"},
    {nullptr, nullptr, 0, 0, nullptr},
};

void registerProbe(HostContext *cx) {
    HostValue probe = table->createObject(cx, HOST_NO_VALUE);
    table->JS_DefineFunctions(cx, probe, kProbeFunctions);
    table->JS_DefineProperty(cx, table->JS_GetGlobalObject(cx), "Probe", probe, nullptr, nullptr, 1);
}

std::once_flag started;
HostContext *mainCx;
// The depth from the latest suspend of the main context, which the next resume needs.
int mainDepth;

void start() {
    // Threads that arrive during the first call wait here until the setup is complete.
    std::call_once(started, [] {
        // The argument and environment texts are static, so the pointers given to the runtime stay
        // valid after this function returns.
        static char arg0[] = "/opt/tarvo/tarvo";
        static char arg1[] = "-start";
        static char *argv[] = {arg0, arg1, nullptr};
        static char env0[] = "Path=/usr/bin:/bin";
        static char env1[] = "options=a=b=c";
        static char *envp[] = {env0, env1, nullptr};
        host::startRuntime(2, argv, envp);
        table = host::hostApi();
        mainCx = host::hostContext(host::mainContext());
        registerProbe(mainCx);
        // Leaves the request only after the probe is registered, and brings the context to the
        // state in which run() expects it.
        mainDepth = table->JS_SuspendRequest(mainCx);
    });
}

// Evaluates on cx, which is inside its request; exceptions become text.
std::string evaluateOn(HostContext *cx, const std::string &source, const char *fileName) {
    HostValue global = table->JS_GetGlobalObject(cx);
    // The source travels as a property value, not as part of the wrapper's text, so its quotes and
    // line breaks need no escaping. The explicit length keeps zero bytes.
    table->JS_DefineProperty(cx, global, "__testSource", table->makeStringN(cx, source.data(), source.size()),
                             nullptr, nullptr, 0);
    table->JS_DefineProperty(cx, global, "__testFile", table->makeString(cx, fileName, nullptr), nullptr, nullptr, 0);
    HostValue result;
    const char *wrapper =
        "(function () { try { return String(Probe.evaluate(__testFile, __testSource)); }"
        " catch (e) { return 'throws ' + (e instanceof Error ? e.name + ': ' + e.message : String(e)); } })()";
    if (!table->evaluateScript(cx, "fixture", wrapper, &result)) return "fixture failed";
    const char *text = table->valueToBytes(cx, result);
    // The length is asked for separately, so a result with zero bytes inside is not cut short.
    return std::string(text, table->valueLength(cx, result));
}

}  // namespace

HostContext *mainContext() {
    start();
    return mainCx;
}

const HostApi *api() {
    start();
    return table;
}

std::string run(const std::string &source, const char *fileName) {
    start();
    // The main context and its depth are shared without a lock, so run() is for one thread at a
    // time; other threads use runOnNewContext().
    table->JS_ResumeRequest(mainCx, mainDepth);
    std::string out = evaluateOn(mainCx, source, fileName);
    mainDepth = table->JS_SuspendRequest(mainCx);
    return out;
}

std::string runOnNewContext(const std::string &source, const char *fileName) {
    start();
    HostContext *cx = table->createContext();
    // evaluateOn() expects to be inside a request, and the request ends before the context is
    // destroyed. The text is a copy and outlives both.
    table->JS_BeginRequest(cx);
    std::string out = evaluateOn(cx, source, fileName);
    table->JS_EndRequest(cx);
    table->destroyContext(cx);
    return out;
}

}  // namespace testing_host
