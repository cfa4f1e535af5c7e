// The console: standard streams, and control events that reach scripts as
// calls of System.control.
#include <cstdio>
#include <string>

#include "platform/console/console.h"
#include "system.h"

using system_module::api;

namespace {

// Runs on the watcher thread; returns only when the script call has returned.
// Every terminal event stops the agent: a terminal has no log-off or
// shutdown event of its own (those arrive as a terminate request).
void deliverControl(console::ControlEvent) {
    if (system_module::serviceTakesControlEvent()) return;
    system_module::evaluateControlText("if(System.control) System.control('CONTROL_STOP')");
}

}  // namespace

void system_module::evaluateControlText(const char *text) {
    HostContext *cx = api->createContext();
    if (!cx) return;
    api->JS_BeginRequest(cx);
    HostValue result;
    api->evaluateScript(cx, "System", text, &result);
    api->JS_EndRequest(cx);
    api->destroyContext(cx);
}

bool system_module::watchControlEvents() { return console::installControlHandler(deliverControl); }

// System.openConsole(): the standard streams are the console; control events go to System.control.
int system_openConsole(HostContext *, HostValue, int, const HostValue *, HostValue *) {
    system_module::watchControlEvents();
    return 1;
}

namespace {

void printLine(HostContext *cx, HostValue msg, FILE *stream) {
    size_t length = 0;
    const char *bytes = api->valueToBytesN(cx, msg, &length);
    std::fwrite(bytes, 1, length, stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

}  // namespace

// System.print(msg): the bytes as they are, then a line feed.
int system_print(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *) {
    printLine(cx, argv[0], stdout);
    return 1;
}

// System.printError(msg): the same on standard error, which a service
// manager's journal keeps apart from the output.
int system_printError(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *) {
    printLine(cx, argv[0], stderr);
    return 1;
}

// System.getchar() -> one-character string; code 255 at the end of input
int system_getchar(HostContext *cx, HostValue, int, const HostValue *, HostValue *rval) {
    int c;
    {
        HostUnlocked unlocked(api, cx);
        c = std::getchar();
    }
    char byte = static_cast<char>(c == EOF ? 0xFF : c);
    *rval = api->makeStringN(cx, &byte, 1);
    return 1;
}

// System.getInput() -> at most 255 bytes of one line, its line feed when it fits
int system_getInput(HostContext *cx, HostValue, int, const HostValue *, HostValue *rval) {
    const size_t kLimit = 255;
    std::string line;
    {
        HostUnlocked unlocked(api, cx);
        int c = EOF;
        while (line.size() < kLimit && (c = std::getchar()) != EOF) {
            line += static_cast<char>(c);
            if (c == '\n') break;
        }
        // The rest of a line too long for the buffer is read and dropped.
        if (line.size() == kLimit && line.back() != '\n')
            while ((c = std::getchar()) != EOF && c != '\n') {
            }
    }
    *rval = api->makeStringN(cx, line.data(), line.size());
    return 1;
}
