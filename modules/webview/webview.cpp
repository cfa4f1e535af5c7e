// The WebView class: a top-level window with an embedded web view, over the
// interface layer's web window (platform/ui/web_window.h).
#include <climits>
#include <cmath>
#include <memory>

#include "host/binding.h"
#include "host/builtin.h"
#include "platform/ui/web_window.h"

namespace webview_module {

namespace {

// registerWebView sets this before it defines the class. The natives and answerPage read it from
// here, since nobody passes them the engine's table.
const HostApi *api;

// Because the marker is itself an int, a coordinate of exactly -2147483648 also counts as not
// given. The other results of coordinate() are whole numbers that fit an int, so the casts in
// applySize cannot overflow.
const double kNotGiven = INT_MIN;

// Owned by the script object through its private slot and deleted by webview_finalize. The window
// inside can be null in a live record: webview_run moves it out when the run ends.
struct WebViewRecord {
    std::shared_ptr<ui::WebWindow> window;
};

// The message goes through "%s", so a percent sign in it is not read as a format. The 0 is what a
// native returns for failure, hence "return fail(...)".
int fail(HostContext *cx, const char *message) {
    api->JS_ReportError(cx, "%s", message);
    return 0;
}

WebViewRecord *recordOf(HostContext *cx, HostValue self) {
    return static_cast<WebViewRecord *>(api->JS_GetPrivate(cx, self));
}

// Returns a counted copy, so the window lives through the caller's work outside the engine even if
// the record lets go of it meanwhile. Null without a record or after run, and callers must test
// for that.
std::shared_ptr<ui::WebWindow> windowOf(HostContext *cx, HostValue self) {
    WebViewRecord *record = recordOf(cx, self);
    return record ? record->window : nullptr;
}

// A coordinate: absent, not a number or outside the signed 32-bit range
// counts as not given.
double coordinate(HostContext *cx, HostValue obj, const char *name) {
    HostValue value = api->readProperty(cx, obj, name);
    if (!host::isNumber(cx, value)) return kNotGiven;
    double d = api->valueToNumber(cx, value);
    // NaN compares false with both bounds, so it needs its own test. Fractions are cut towards
    // zero: 10.7 gives 10, -10.7 gives -10, and 3000000000 gives kNotGiven.
    if (std::isnan(d) || d < INT_MIN || d > INT_MAX) return kNotGiven;
    return std::trunc(d);
}

// The page's call, evaluated from this fixed text: the page's message is
// data handed over as a property and read with JSON.parse, never source.
const char kDispatch[] = R"JS((function (call) {
    var message = JSON.parse(call.message), bound = global[call.name];
    if (typeof bound != 'function' || typeof message.id != 'number' || !isFinite(message.id) || !Array.isArray(message.args)) return '';
    var result = bound(message.args);
    return 'window.WebViewExec.answer(' + message.id + ', ' + JSON.stringify(String(result)) + ')';
})(webViewCall))JS";

// On the interface's thread, outside every request: a context of its own
// shares the global object.
std::string answerPage(const std::string &name, const std::string &message) {
    HostContext *cx = api->createContext();
    if (!cx) return "";
    api->JS_BeginRequest(cx);
    HostValue global = api->JS_GetGlobalObject(cx);
    HostValue call = api->createObject(cx, HOST_NO_VALUE);
    host::defineField(cx, call, "name", host::makeUtf8(cx, name));
    host::defineField(cx, call, "message", host::makeUtf8(cx, message));
    // kDispatch takes this value as its argument when it starts, so a nested call that replaces
    // the property does not disturb the outer one. It is overwritten after the script, whether
    // that succeeded or not, so that the message does not stay on the global object.
    api->JS_DefineProperty(cx, global, "webViewCall", call, nullptr, nullptr, 0);
    HostValue result;
    std::string answer;
    // The text is copied out while the request is still open and the context alive. For the
    // message {"id": 3, "args": [1]} and a bound function returning 5 it is
    // window.WebViewExec.answer(3, "5"); a script that fails leaves it empty.
    if (api->evaluateScript(cx, "webviewExec", kDispatch, &result)) answer = host::utf8Of(cx, result);
    api->JS_DefineProperty(cx, global, "webViewCall", HOST_NO_VALUE, nullptr, nullptr, 0);
    api->JS_EndRequest(cx);
    api->destroyContext(cx);
    return answer;
}

// Reads the size object first, leaves the engine only for the window calls, and enters it again to
// define the fields. Position and size each need both halves: x without y moves nothing. The
// fields record the request, so after {w: 300, h: 200} x and y hold the kNotGiven number.
void applySize(HostContext *cx, HostValue self, HostValue size) {
    double x = coordinate(cx, size, "x"), y = coordinate(cx, size, "y");
    double w = coordinate(cx, size, "w"), h = coordinate(cx, size, "h");
    double mode = api->readNumberProperty(cx, size, "sizeMode", 0);
    // The range is tested before the cast, because casting a double that does not fit an int is
    // undefined. NaN fails the test and gives 0, as does 3.5; 2.9 gives 2.
    int sizeMode = mode >= 0 && mode <= 3 ? static_cast<int>(mode) : 0;
    if (std::shared_ptr<ui::WebWindow> window = windowOf(cx, self)) {
        HostUnlocked unlocked(api, cx);
        // Positions are the toolkit's logical pixels; it scales them for the screen.
        if (x != kNotGiven && y != kNotGiven) window->move(static_cast<int>(x), static_cast<int>(y));
        if (w != kNotGiven && h != kNotGiven)
            window->setSize(static_cast<int>(w), static_cast<int>(h), static_cast<ui::SizeHint>(sizeMode));
    }
    host::defineReadOnly(cx, self, "x", api->makeNumber(cx, x));
    host::defineReadOnly(cx, self, "y", api->makeNumber(cx, y));
    host::defineReadOnly(cx, self, "w", api->makeNumber(cx, w));
    host::defineReadOnly(cx, self, "h", api->makeNumber(cx, h));
    host::defineReadOnly(cx, self, "sizeMode", api->makeNumber(cx, sizeMode));
}

// Takes the state from the object's own visible property, so callers define that first. A missing
// property counts as visible, and the value is written back as 1 or 0.
void applyVisibility(HostContext *cx, HostValue self) {
    bool visible = api->readNumberProperty(cx, self, "visible", 1) != 0;
    if (std::shared_ptr<ui::WebWindow> window = windowOf(cx, self)) {
        HostUnlocked unlocked(api, cx);
        window->show(visible);
    }
    host::defineField(cx, self, "visible", api->makeNumber(cx, visible ? 1 : 0));
}

// Strings given in cfg are defined on the object as they stand.
std::string optionalText(HostContext *cx, HostValue self, HostValue cfg, const char *name) {
    bool present = false;
    std::string text = host::utf8Property(cx, cfg, name, &present);
    // The property is read again so that the object gets the script's own value, not the converted
    // text.
    if (present) host::defineReadOnly(cx, self, name, api->readProperty(cx, cfg, name));
    return text;
}

// new WebView(cfg)
int webview_construct(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *) {
    if (argc < 1) {
        api->JS_ReportError(cx, "Native function format error: %s", "WebView(<cfg>)");
        return 0;
    }
    HostValue cfg = argv[0];
    if (host::isUndefined(cx, cfg)) return fail(cx, "WebView: Component definition is undefined");
    bool hasTitle = false;
    std::string title = host::utf8Property(cx, cfg, "title", &hasTitle);
    // Only a missing title gets the default; one given as an empty string stays empty.
    if (!hasTitle) title = "Title";
    HostValue icon = api->readProperty(cx, cfg, "icon");
    // An icon that is undefined or has no pointer behind it, such as null, gives 0 without its
    // hIcon being read.
    double hIcon = host::isUndefined(cx, icon) || !api->valueToPointer(cx, icon) ? 0
                                                                                   : api->readNumberProperty(cx, icon, "hIcon", 0);
    host::defineReadOnly(cx, self, "title", host::makeUtf8(cx, title));
    host::defineReadOnly(cx, self, "hIcon", api->makeNumber(cx, hIcon));
    std::string url = optionalText(cx, self, cfg, "url");
    std::string html = optionalText(cx, self, cfg, "html");
    std::string bind = optionalText(cx, self, cfg, "bind");

    std::shared_ptr<ui::WebWindow> window;
    {
        // The texts are plain strings by now, so nothing in this block touches an engine value.
        // The callback captures bind by value because it is called after the constructor has
        // returned.
        HostUnlocked unlocked(api, cx);
        window = ui::makeWebWindow(title, host::toUint32(hIcon));
        if (window && !bind.empty()) {
            window->bind(ui::loopbackOrigin(url),
                         [bind](const std::string &message) { return answerPage(bind, message); });
        }
        // The binding is made before the page is loaded, so the page's first scripts can already
        // call it. A url wins over html; with neither, the window gets an empty page.
        if (window && !url.empty()) window->navigate(url);
        else if (window) window->setHtml(html);
    }
    if (!window) return fail(cx, "WebView: Failed to create webview");
    if (!window->windowId()) return fail(cx, "WebView: Failed to create window");
    auto *record = new WebViewRecord{window};
    // Until the slot is filled the finalizer cannot find the record, so a failure here must delete
    // it by hand.
    if (!api->JS_SetPrivate(cx, self, record)) {
        delete record;
        return fail(cx, "WebView: Failed to create webview");
    }
    host::defineReadOnly(cx, self, "hWnd", api->makeNumber(cx, static_cast<double>(window->windowId())));
    // Must follow JS_SetPrivate: applySize and applyVisibility find the window through the record.
    applySize(cx, self, cfg);
    HostValue show = api->readProperty(cx, cfg, "show");
    bool visible = host::isUndefined(cx, show) || api->valueToNumber(cx, show) != 0;
    host::defineField(cx, self, "visible", api->makeNumber(cx, visible ? 1 : 0));
    applyVisibility(cx, self);
    return 1;
}

// webview.resize(size)
int webview_resize(HostContext *cx, HostValue self, int, const HostValue *argv, HostValue *) {
    if (host::isUndefined(cx, argv[0])) return fail(cx, "WebView: Size is undefined");
    applySize(cx, self, argv[0]);
    return 1;
}

// webview.show([visible])
int webview_show(HostContext *cx, HostValue self, int argc, const HostValue *argv, HostValue *) {
    // Without an argument, the visible property is applied as it stands.
    if (argc > 0 && !host::isUndefined(cx, argv[0]))
        host::defineField(cx, self, "visible", api->makeNumber(cx, api->valueToNumber(cx, argv[0]) != 0));
    applyVisibility(cx, self);
    return 1;
}

int webview_setWindowTop(HostContext *cx, HostValue self, int, const HostValue *, HostValue *) {
    if (std::shared_ptr<ui::WebWindow> window = windowOf(cx, self)) {
        HostUnlocked unlocked(api, cx);
        window->raise();
    }
    return 1;
}

// Safe from another thread while run runs: the close is carried out on the
// window's thread. hWnd goes first, so that the run this close ends never
// sees the window's number again.
int webview_close(HostContext *cx, HostValue self, int, const HostValue *, HostValue *) {
    // A repeated close ends here, since the first one left hWnd undefined.
    if (api->readNumberProperty(cx, self, "hWnd", 0) == 0) return 1;
    host::defineReadOnly(cx, self, "hWnd", host::makeUndefined(cx));
    if (std::shared_ptr<ui::WebWindow> window = windowOf(cx, self)) {
        HostUnlocked unlocked(api, cx);
        window->close();
    }
    return 1;
}

// Blocks until the window's loop ends, with the engine left so that other threads and the page's
// calls can enter it. The record's reference then moves to the window's thread for release. From
// then on show, eval and the rest find no window and do nothing, and a second run returns true at
// once.
int webview_run(HostContext *cx, HostValue self, int, const HostValue *, HostValue *rval) {
    WebViewRecord *record = recordOf(cx, self);
    if (record && record->window) {
        HostUnlocked unlocked(api, cx);
        record->window->run();
        ui::releaseOnWindowThread(std::move(record->window));
    }
    *rval = host::makeBoolean(cx, true);
    return 1;
}

int webview_eval(HostContext *cx, HostValue self, int, const HostValue *argv, HostValue *) {
    // Converted before the engine is left. The page's result does not come back: the native
    // returns as soon as evaluate does.
    std::string script = host::utf8Of(cx, argv[0]);
    if (std::shared_ptr<ui::WebWindow> window = windowOf(cx, self)) {
        HostUnlocked unlocked(api, cx);
        window->evaluate(script);
    }
    return 1;
}

// The collector may run on any thread: the window goes on the GTK thread.
void webview_finalize(HostContext *cx, HostValue self) {
    WebViewRecord *record = recordOf(cx, self);
    // A constructor that failed before filling the slot leaves no record.
    if (!record) return;
    // The slot is cleared before the delete, so no lookup can reach freed memory. After a finished
    // run the window is already gone and only the record is freed.
    api->JS_SetPrivate(cx, self, nullptr);
    std::shared_ptr<ui::WebWindow> window = std::move(record->window);
    delete record;
    if (window) ui::releaseOnWindowThread(std::move(window));
}

const HostFunctionSpec kWebViewMethods[] = {
    {"close", webview_close, 0, 0, nullptr},
    {"show", webview_show, 0, 0, nullptr},
    {"setWindowTop", webview_setWindowTop, 0, 0, nullptr},
    {"resize", webview_resize, 1, 1, "WebView.resize(<size>)"},
    {"run", webview_run, 0, 0, nullptr},
    {"eval", webview_eval, 1, 1, "WebView.eval(<jscode>)"},
    {nullptr, nullptr, 0, 0, nullptr},
};

}  // namespace

}  // namespace webview_module

void registerWebView(HostContext *cx, const HostApi *hostApi) {
    using namespace webview_module;
    // Must come before defineClass, as the natives call through it.
    api = hostApi;
    api->defineClass(cx, "WebView", webview_construct, 0, nullptr, kWebViewMethods, nullptr, nullptr, webview_finalize);
}
