/*
 * Reads the fields of a script's component object into native values, with a fallback for missing
 * ones, and turns handles into script numbers. The readers touch engine values, so natives call
 * them before leaving the engine.
 */
#include "host/builtin.h"

#include "widget_module.h"

namespace widget_module {

// Signed 32 bits: 0xFFFFFFFE becomes -2. handleOf reads the number back through the same width.
double handleNumber(ui::Handle handle) { return static_cast<int32_t>(handle); }

ui::Handle handleOf(HostContext *cx, HostValue cmp, const char *field) {
    return static_cast<ui::Handle>(host::toInt32(api->readNumberProperty(cx, cmp, field, 0)));
}

int intField(HostContext *cx, HostValue cmp, const char *name, double def) {
    return host::toInt32(api->readNumberProperty(cx, cmp, name, def));
}

std::string textField(HostContext *cx, HostValue cmp, const char *name, const char *def, bool *present) {
    bool found;
    std::string text = host::utf8Property(cx, cmp, name, &found);
    // Tells a missing field from an empty one, which the text alone cannot.
    if (present) *present = found;
    return found ? text : std::string(def ? def : "");
}

std::string bytesField(HostContext *cx, HostValue cmp, const char *name, const char *def) {
    HostValue value = api->readProperty(cx, cmp, name);
    return host::isUndefined(cx, value) ? std::string(def) : host::bytesOf(cx, value);
}

ui::Font fontOf(HostContext *cx, HostValue cmp) {
    ui::Font font;
    font.face = textField(cx, cmp, "textFont", "Arial");
    font.size = intField(cx, cmp, "textSize", 12);
    std::string style = bytesField(cx, cmp, "textStyle", "");
    // Letters count anywhere in the style, upper case only: "CB" is bold.
    font.bold = style.find('B') != std::string::npos;
    font.italic = style.find('I') != std::string::npos;
    return font;
}

bool hasComponent(HostContext *cx, HostValue cmp) {
    if (!host::isUndefined(cx, cmp)) return true;
    api->JS_ReportError(cx, "Widget: Component is undefined");
    return false;
}

}  // namespace widget_module
