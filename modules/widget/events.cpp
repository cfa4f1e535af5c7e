// Window events as script calls: each event becomes one callback text of
// Widget.onEvent, evaluated with the engine entered on the interface's
// thread. Handles print as 16 upper-case hexadecimal digits, a number
// literal the script reads as it is.
#include <cinttypes>
#include <cstdio>
#include <mutex>

#include "host/builtin.h"
#include "platform/ui/trace.h"
#include "widget_module.h"

namespace widget_module {

namespace {

std::mutex startMutex;
bool started = false;
bool usable = false;

// The callback text for the event; false when the event has none.
bool formatEvent(const ui::Event &event, char (&text)[256]) {
    const uint64_t hWnd = event.window;
    auto plain = [&](const char *msg) {
        std::snprintf(text, sizeof text, "Widget.onEvent({hWnd: 0x%016" PRIX64 ", msg: '%s'})", hWnd, msg);
        return true;
    };
    switch (event.kind) {
    case ui::EventKind::destroy: return plain("DESTROY");
    case ui::EventKind::move:
        // A minimised window sits far off-screen and reports nothing.
        if (event.x < -3000) return false;
        std::snprintf(text, sizeof text, "Widget.onEvent({hWnd: 0x%016" PRIX64 ", msg: 'MOVE', x: %d, y: %d})", hWnd,
                      event.x, event.y);
        return true;
    case ui::EventKind::minimize: return plain("MINIMIZE");
    case ui::EventKind::resize:
        std::snprintf(text, sizeof text, "Widget.onEvent({hWnd: 0x%016" PRIX64 ", msg: 'RESIZE', w: %u, h: %u})", hWnd,
                      event.width, event.height);
        return true;
    case ui::EventKind::paint: return plain("PAINT");
    case ui::EventKind::close: return plain("CLOSE");
    case ui::EventKind::erase: return plain("ERASE");
    case ui::EventKind::editChange: return plain("EDIT_CHANGE");
    case ui::EventKind::command:
        std::snprintf(text, sizeof text, "Widget.onEvent({hWnd: 0x%016" PRIX64 ", msg: 'COMMAND', id: %" PRIu64 "})",
                      hWnd, event.id);
        return true;
    case ui::EventKind::timer: return plain("TIMER");
    case ui::EventKind::mouseOver:
        std::snprintf(text, sizeof text, "Widget.onEvent({hWnd: 0x%016" PRIX64 ", msg: 'MOUSE_OVER', x: %d, y: %d})",
                      hWnd, event.x, event.y);
        return true;
    case ui::EventKind::mouseButton:
        std::snprintf(text, sizeof text,
                      "Widget.onEvent({hWnd: 0x%016" PRIX64 ", msg: 'MOUSE_BUTTON', button: '%s', x: %d, y: %d})", hWnd,
                      event.button, event.x, event.y);
        return true;
    case ui::EventKind::mouseOut: return plain("MOUSE_OUT");
    case ui::EventKind::trayButton:
        std::snprintf(text, sizeof text, "Widget.onEvent({hWnd: 0x%016" PRIX64 ", msg: 'MOUSE_BUTTON', button: '%s'})",
                      hWnd, event.button);
        return true;
    }
    return false;
}

// Each text runs on a context of its own that shares the global object, so
// that an event arriving inside a native of the interface's own thread
// nests cleanly and no context's value stack grows with the events.
bool deliverEvent(const ui::Event &event) {
    char text[256] = {};
    if (!formatEvent(event, text)) return false;
    HostContext *cx = api->createContext();
    if (!cx) return false;
    api->JS_BeginRequest(cx);
    HostValue result;
    bool handled = api->evaluateScript(cx, "Widget.onEvent", text, &result) && api->valueToNumber(cx, result) == 1;
    api->JS_EndRequest(cx);
    api->destroyContext(cx);
    ui::trace(std::string("event ") + text + (handled ? " -> true" : " -> false"));
    return handled;
}

}  // namespace

ui::Backend *uiBackend() {
    std::lock_guard<std::mutex> hold(startMutex);
    return usable ? &ui::backend() : nullptr;
}

bool startInterface(HostContext *) {
    std::lock_guard<std::mutex> hold(startMutex);
    if (!started) {
        started = true;
        usable = ui::backend().init(deliverEvent);
    }
    return usable;
}

}  // namespace widget_module
