// The FileWatch class: waits, with the engine request left, for the changes
// of one file, so that a script thread can sleep until the file is written.
#include <memory>

#include "file_module.h"
#include "platform/file/file_change_watch.h"

namespace file_module {

namespace {

using Watch = file::FileChangeWatch;

Watch *watchOf(HostContext *cx, HostValue self) { return static_cast<Watch *>(api->JS_GetPrivate(cx, self)); }

// new FileWatch(<path>): throws when the file's folder cannot be watched
int watch_construct(HostContext *cx, HostValue self, int, const HostValue *argv, HostValue *) {
    std::string path = utf8Of(cx, argv[0]);
    auto watch = std::make_unique<Watch>(path, false);
    if (!watch->watching()) {
        api->JS_ReportError(cx, "FileWatch: Unable to watch '%s'", path.c_str());
        return 0;
    }
    if (api->JS_SetPrivate(cx, self, watch.get())) watch.release();
    return 1;
}

// FileWatch.wait([msDelay]) -> 1 when the file changed since the last wait,
// 0 after msDelay without a change (no limit without one), -1 once the watch
// has ended (closed, or its folder is gone)
int watch_wait(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *rval) {
    Watch *watch = watchOf(cx, self);
    int ms = argc > 0 && !host::isUndefined(cx, argv[0]) ? toInt32(api->valueToNumber(cx, argv[0])) : -1;
    Watch::Outcome outcome = Watch::Outcome::Ended;
    if (watch) {
        HostUnlocked unlocked(api, cx);
        outcome = watch->wait(ms);
    }
    *rval = api->makeNumber(cx, outcome == Watch::Outcome::Changed ? 1 : outcome == Watch::Outcome::TimedOut ? 0 : -1);
    return 1;
}

// FileWatch.close(): ends the watch; a wait in progress on another thread returns -1
int watch_close(HostContext *cx, HostValue self, int, const HostValue *, HostValue *) {
    if (Watch *watch = watchOf(cx, self)) watch->end();
    return 1;
}

// Only once unreachable, so that no wait can be in progress.
void watch_finalize(HostContext *cx, HostValue self) {
    delete watchOf(cx, self);
    api->JS_SetPrivate(cx, self, nullptr);
}

const HostFunctionSpec kWatchMethods[] = {
    {"wait", watch_wait, 1, 0, "FileWatch.wait([msDelay])"},
    {"close", watch_close, 0, 0, "FileWatch.close()"},
    {nullptr, nullptr, 0, 0, nullptr},
};

}  // namespace

void registerFileWatch(HostContext *cx) {
    api->defineClass(cx, "FileWatch", watch_construct, 1, nullptr, kWatchMethods, nullptr, nullptr, watch_finalize);
}

}  // namespace file_module
