// Script threads, sleep, the uptime clock, garbage collection, exit and the process's ids.
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <time.h>
#include <unistd.h>

#include "host/builtin.h"
#include "system.h"

using system_module::api;

namespace {

// What a new thread runs: a function kept in the heap, or a script text.
struct ThreadStart {
    unsigned long function = 0;
    std::string source;
    std::promise<pid_t> id;
};

// A context of its own on the shared global object, for the thread's life.
void runScriptThread(std::unique_ptr<ThreadStart> start) {
    start->id.set_value(gettid());
    HostContext *cx = api->createContext();
    if (!cx) return;
    api->JS_BeginRequest(cx);
    if (start->function) {
        host::callKeptFunction(cx, start->function);
    } else {
        HostValue result;
        api->evaluateScript(cx, "runThread", start->source.c_str(), &result);
    }
    api->JS_EndRequest(cx);
    api->destroyContext(cx);
}

}  // namespace

// System.createThread(source) -> thread id, or -1
int system_createThread(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    std::unique_ptr<ThreadStart> start(new ThreadStart);
    // A function runs as itself: the engine keeps no source text to rebuild it from.
    start->function = host::keepFunction(cx, argv[0]);
    if (!start->function) start->source = api->valueToBytes(cx, argv[0]);
    unsigned long function = start->function;
    std::future<pid_t> started = start->id.get_future();

    pid_t id = -1;
    {
        HostUnlocked unlocked(api, cx);
        try {
            std::thread(runScriptThread, std::move(start)).detach();
            id = started.get();
        } catch (const std::system_error &) {
            // no thread: the id stays -1
        }
    }
    if (id < 0 && function) host::forgetKeptFunction(cx, function);
    *rval = api->makeNumber(cx, id);
    return 1;
}

// System.sleep(msDelay) -> request depth; a negative delay sleeps not at all
int system_sleep(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    int32_t ms = system_module::toInt32(api->valueToNumber(cx, argv[0]));
    int depth = host::requestDepth(cx);
    {
        HostUnlocked unlocked(api, cx);
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    *rval = api->makeNumber(cx, depth);
    return 1;
}

// System.getUptime() -> milliseconds since the machine started, suspended
// time included. Unlike Date.now() it never steps when the wall clock is
// set, and unlike a process clock it goes on across a restart of the agent;
// it starts again from 0 at a reboot. Periods, time-outs and durations are
// measured on it.
int system_getUptime(HostContext *cx, HostValue, int, const HostValue *, HostValue *rval) {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    *rval = api->makeNumber(cx, static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec / 1000000));
    return 1;
}

// System.gc()
int system_gc(HostContext *cx, HostValue, int, const HostValue *, HostValue *) {
    host::collectGarbage(cx);
    return 1;
}

// System.exit([code]): other script threads may be inside the engine, so
// nothing is torn down; only the C streams are flushed.
int system_exit(HostContext *cx, HostValue, int argc, const HostValue *argv, HostValue *) {
    int32_t code = system_module::isAbsent(cx, argc, argv, 0) ? 0 : system_module::toInt32(api->valueToNumber(cx, argv[0]));
    std::fflush(nullptr);
    _exit(code & 0xFF);
}

// System.getPID() -> process id
int system_getPID(HostContext *cx, HostValue, int, const HostValue *, HostValue *rval) {
    *rval = api->makeNumber(cx, getpid());
    return 1;
}

// System.getProcessCycles() -> undefined
int system_getProcessCycles(HostContext *, HostValue, int, const HostValue *, HostValue *) { return 1; }

// System.getThreadCycles() -> undefined
int system_getThreadCycles(HostContext *, HostValue, int, const HostValue *, HostValue *) { return 1; }
