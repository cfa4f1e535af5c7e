#include "runtime.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "builtin.h"
#include "engine.h"
#include "engine_string.h"
#include "evaluate.h"
#include "platform/text/text.h"
#include "startup_script.h"

namespace host {

namespace {

struct BuiltinModule {
    const char *name;
    HostModuleInit init;
};

// Fixed order: a module registered later may rely on the ones before it.
const BuiltinModule kBuiltinModules[] = {
    {"System", registerSystem},
    {"Mutex", registerMutex},
    {"File", registerFile},
    {"Socket", registerSocket},
    {"MQTT", registerMQTT},
    {"USB", registerUSB},
    {"Widget", registerWidget},
    {"WebView", registerWebView},
};

duk_uint_t readOnlyFlags(bool enumerable) {
    return DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_FORCE | DUK_DEFPROP_SET_CONFIGURABLE | DUK_DEFPROP_CLEAR_WRITABLE |
           (enumerable ? DUK_DEFPROP_SET_ENUMERABLE : DUK_DEFPROP_CLEAR_ENUMERABLE);
}

void pushUtf8(duk_context *ctx, const std::string &utf8) {
    std::string internal = wideToEngine(text::utf8ToWide(utf8));
    duk_push_lstring(ctx, internal.data(), internal.size());
}

// The global is replaceable (writable, not enumerable); its entries are not.
void defineGlobalHolder(duk_context *ctx, const char *name) {
    duk_push_global_object(ctx);
    duk_push_string(ctx, name);
    duk_dup(ctx, -3);
    duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WRITABLE | DUK_DEFPROP_SET_CONFIGURABLE |
                              DUK_DEFPROP_CLEAR_ENUMERABLE);
    duk_pop(ctx);
}

void defineArgv(duk_context *ctx, int argc, char **argv) {
    duk_push_array(ctx);
    for (int i = 0; i < argc; ++i) {
        duk_push_uint(ctx, static_cast<duk_uint_t>(i));
        pushUtf8(ctx, argv[i]);
        duk_def_prop(ctx, -3, readOnlyFlags(true));
    }
    defineGlobalHolder(ctx, "argv");
    duk_pop(ctx);
}

void defineEnvp(duk_context *ctx, char **envp) {
    duk_push_object(ctx);
    for (char **entry = envp; *entry; ++entry) {
        const char *equals = std::strchr(*entry, '=');
        if (!equals) continue;
        // Names are upper-cased in a copy: children keep the environment as it was.
        std::string name = wideToEngine(text::upperCased(text::utf8ToWide(std::string(*entry, equals - *entry))));
        duk_push_lstring(ctx, name.data(), name.size());
        pushUtf8(ctx, equals + 1);
        duk_def_prop(ctx, -3, readOnlyFlags(true));
    }
    defineGlobalHolder(ctx, "envp");
    duk_pop(ctx);
}

struct Startup {
    int argc;
    char **argv;
    char **envp;
};

duk_ret_t registerAll(duk_context *ctx, void *udata) {
    const Startup &startup = *static_cast<const Startup *>(udata);
    for (const BuiltinModule &module : kBuiltinModules) module.init(hostContext(ctx), hostApi());
    defineArgv(ctx, startup.argc, startup.argv);
    if (startup.envp) defineEnvp(ctx, startup.envp);
    return 0;
}

}  // namespace

bool initRuntime() { return engineExists() || createEngine(); }

void shutdownRuntime() { destroyEngine(); }

bool startRuntime(int argc, char **argv, char **envp) {
    if (!initRuntime()) {
        std::fprintf(stderr, "tarvo: the script engine cannot be created\n");
        return false;
    }
    duk_context *ctx = mainContext();
    beginRequest(hostContext(ctx));
    Startup startup{argc, argv, envp};
    bool ok = duk_safe_call(ctx, registerAll, &startup, 0, 1) == DUK_EXEC_SUCCESS;
    if (!ok) std::fprintf(stderr, "tarvo: the native modules cannot be registered: %s\n", duk_safe_to_string(ctx, -1));
    duk_pop(ctx);
    return ok;
}

int runStartupScript(int argc, char **argv, char **envp) {
    if (!startRuntime(argc, argv, envp)) return 1;
    duk_context *ctx = mainContext();
    HostValue result;
    evaluate(ctx, "startupScript", kStartupScript, &result);
    duk_set_top(ctx, 0);
    endRequest(hostContext(ctx));
    // Script threads may still be running or about to wake from a blocking
    // call: the heap must outlive them, so the process ends without
    // tearing it down.
    if (liveContextCount() > 0) {
        std::fflush(nullptr);
        _exit(0);
    }
    shutdownRuntime();
    return 0;
}

int requestDepth(HostContext *cx) { return contextState(duk(cx)).depth; }

namespace {

// A collection is due when the heap grew this much since the last one. The
// scripts' garbage is mostly cycles that only a collection frees, and the
// idle agent makes some every second: a small figure keeps the idle heap
// flat and takes a burst's garbage at the first look after it.
const size_t kCollectGrowth = 256u << 10;
// A load of cached answers hardly enters the engine, so the heap does not
// grow enough for a collection; yet the garbage of its few engine requests
// stays resident until one. Resident growth of this much is worth a
// collection and a trim of its own.
const size_t kResidentGrowth = 64u << 10;
const auto kCollectSpacing = std::chrono::seconds(10);
// The start-up's own burst (a UPS identified and read in full) comes in the
// first seconds after the run loop's first collection. Collected only at the
// end, its garbage would have spread the heap over twice its size, and the
// live blocks left among the holes keep most of those pages resident: so
// during this window every growth is collected at once.
const auto kStartupBurst = std::chrono::seconds(10);

// Zero until the first collection, which the run loop makes once started.
std::atomic<size_t> bytesAfterCollection{0};
std::atomic<std::chrono::steady_clock::rep> firstCollection{0};
std::atomic<std::chrono::steady_clock::rep> lastLook{0};
// The resident size right after the last collection and trim: a burst's
// garbage and free buffers stay resident until then, so growth beyond it is
// worth one. Reading it costs a small file read; counting malloc's free memory
// (mallinfo) walks every arena's free lists, which cost more than the idle
// agent's own work at each look.
std::atomic<size_t> residentAfterCollection{0};

// 0 when /proc cannot be read.
size_t residentBytes() {
    int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[128];
    ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    if (length <= 0) return 0;
    text[length] = '\0';
    unsigned long long total = 0, resident = 0;
    if (std::sscanf(text, "%llu %llu", &total, &resident) != 2) return 0;
    return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

void collectGarbage(HostContext *cx) {
    // Twice, so that objects freed by finalizers of the first pass go too;
    // the second pass also shrinks the objects' property tables to fit.
    duk_gc(duk(cx), 0);
    duk_gc(duk(cx), DUK_GC_COMPACT);
    returnFreeEngineMemory();
    residentAfterCollection = residentBytes();
    bytesAfterCollection = heapBytesInUse();
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    lastLook = now;
    std::chrono::steady_clock::rep never = 0;
    firstCollection.compare_exchange_strong(never, now);
}

void collectAfterGrowth(HostContext *cx) {
    size_t after = bytesAfterCollection.load();
    if (!after) return;
    bool grown = heapBytesInUse() >= after + kCollectGrowth;
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    if (std::chrono::steady_clock::duration(now - firstCollection.load()) < kStartupBurst) {
        if (grown) collectGarbage(cx);
        return;
    }
    auto last = lastLook.load();
    if (std::chrono::steady_clock::duration(now - last) < kCollectSpacing) return;
    if (!lastLook.compare_exchange_strong(last, now)) return;
    if (grown || residentBytes() >= residentAfterCollection + kResidentGrowth) collectGarbage(cx);
}

}  // namespace host
