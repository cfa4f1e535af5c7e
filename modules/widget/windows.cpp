// Windows and controls: creating them from a component, showing, placing,
// refreshing and destroying them.
#include <cstring>

#include "host/builtin.h"
#include "widget_module.h"
#include "widget_natives.h"

namespace widget_module {

namespace {

// Both bits go only into the style number that create writes to the component; the back end learns
// of visibility through spec.visible instead.
const uint32_t kVisible = 0x10000000;
const uint32_t kChild = 0x40000000;

struct TypeEntry {
    const char *type;
    ui::Kind kind;
    uint32_t style;        // the style written to the component
    uint32_t styleWithIcon;
};

// Types match exactly, case included. MenuItem has no row because create adds it to a menu instead
// of making a window. Rows with the same number twice are those whose style does not depend on an
// icon.
const TypeEntry kTypes[] = {
    {"Frame", ui::Kind::frame, 0x00C70000, 0x00CF0000},
    {"Dialog", ui::Kind::dialog, 0x00C20000, 0x00CA0000},
    {"Component", ui::Kind::component, kChild, kChild},
    {"Web", ui::Kind::web, kChild, kChild},
    {"Systray", ui::Kind::systray, 0, 0},
    {"Edit", ui::Kind::edit, 0x40000080, 0x40000080},
    {"TextArea", ui::Kind::textArea, 0x40200804, 0x40200804},
    {"PopupMenu", ui::Kind::popupMenu, 0, 0},
};

const TypeEntry *typeEntry(const std::string &type) {
    for (const TypeEntry &entry : kTypes)
        if (type == entry.type) return &entry;
    // With null, create makes no window but still succeeds, leaving hWnd at 0.
    return nullptr;
}

// The menu is the item's hParent. The fields are read before the engine is unlocked, since reading
// them goes through cx; only plain C++ values are used after that.
void appendMenuItem(HostContext *cx, HostValue cmp, ui::Backend *backend, ui::Handle menu) {
    uint64_t id = static_cast<uint64_t>(host::toUint32(api->readNumberProperty(cx, cmp, "id", 0)));
    bool isDefault = api->readNumberProperty(cx, cmp, "defaultItem", 0) != 0;
    std::string text = textField(cx, cmp, "utext", "");
    if (!backend) return;
    HostUnlocked unlocked(api, cx);
    // A text of "-" makes a separator, which is never passed on as the default item even when
    // defaultItem is set.
    backend->appendMenuItem(menu, id, text, text == "-", isDefault && text != "-");
}

bool isEditType(const std::string &type) { return type == "Edit" || type == "TextArea"; }

}  // namespace

// Widget.create(cmp) -> handle number
int widget_create(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    // Must come before uiBackend(), which gives null until the callback context is stored. A
    // script may therefore call create without init. The answer is not needed here, because a null
    // back end is handled below.
    startInterface(cx);
    HostValue cmp = argv[0];
    if (!hasComponent(cx, cmp)) return 0;
    std::string type = bytesField(cx, cmp, "type", "Frame");
    ui::WindowSpec spec;
    spec.title = textField(cx, cmp, "utitle", "Title");
    spec.parent = handleOf(cx, cmp, "hParent");
    spec.icon = handleOf(cx, cmp, "hIcon");
    spec.visible = api->readNumberProperty(cx, cmp, "show", 1) != 0;
    // A component without a timer field gets -1 and no timer, while 0 does start one.
    int timer = intField(cx, cmp, "timer", -1);
    uint32_t style = spec.visible ? kVisible : 0;
    ui::Backend *backend = uiBackend();
    ui::Handle handle = 0;
    const TypeEntry *entry = typeEntry(type);
    if (type == "MenuItem") {
        appendMenuItem(cx, cmp, backend, spec.parent);
    } else if (entry) {
        // A visible Frame with an icon gets 0x10000000 | 0x00CF0000 = 0x10CF0000; hidden and
        // without an icon it gets 0x00C70000.
        style |= spec.icon ? entry->styleWithIcon : entry->style;
        spec.kind = entry->kind;
        // Only a Web window takes its size from w and h here; for the other types spec keeps its
        // own defaults, and a script places them with resize.
        if (entry->kind == ui::Kind::web) {
            spec.width = intField(cx, cmp, "w", 1000);
            spec.height = intField(cx, cmp, "h", 1000);
        }
        if (isEditType(type)) {
            spec.text = textField(cx, cmp, "utext", "");
            spec.font = fontOf(cx, cmp);
        }
        if (backend) {
            // Creating a window reports events, which enter the engine themselves.
            HostUnlocked unlocked(api, cx);
            handle = backend->create(spec);
            // Started only for a window that was really made, and in the same unlocked scope, as
            // timer was already read from the component.
            if (handle && timer >= 0) backend->startTimer(handle, timer);
        }
    }
    // Reached on every path, so a menu item, an unknown type or a missing back end also leaves
    // both fields defined, with hWnd as 0. They are written after the unlocked scope has closed,
    // because defining a field uses the engine.
    host::defineReadOnly(cx, cmp, "style", api->makeNumber(cx, style));
    host::defineReadOnly(cx, cmp, "hWnd", api->makeNumber(cx, handleNumber(handle)));
    *rval = api->makeNumber(cx, handleNumber(handle));
    return 1;
}

// Widget.destroy(cmp)
int widget_destroy(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    HostValue cmp = argv[0];
    // Checked here rather than through hasComponent, since the message names the function.
    if (host::isUndefined(cx, cmp)) {
        api->JS_ReportError(cx, "Widget.destroy: Component is undefined");
        return 0;
    }
    ui::Handle handle = handleOf(cx, cmp, "hWnd");
    ui::Backend *backend = uiBackend();
    if (handle && backend) {
        HostUnlocked unlocked(api, cx);
        backend->destroy(handle);
    }
    // Done even when there was no window to destroy, so that the component does not keep the
    // number of a window that is gone.
    host::defineReadOnly(cx, cmp, "hWnd", host::makeUndefined(cx));
    *rval = host::makeBoolean(cx, true);
    return 1;
}

// Widget.show(cmp, [show])
int widget_show(HostContext *cx, HostValue, int argc, const HostValue *argv, HostValue *rval) {
    HostValue cmp = argv[0];
    if (!hasComponent(cx, cmp)) return 0;
    // The argument passes through the component's field so that the read below turns any kind of
    // value into a number. When it is omitted, undefined replaces a 0 left by an earlier hide,
    // which would otherwise decide this call.
    host::defineField(cx, cmp, "show", argc > 1 ? argv[1] : host::makeUndefined(cx));
    bool visible = api->readNumberProperty(cx, cmp, "show", 1) != 0;
    ui::Handle handle = handleOf(cx, cmp, "hWnd");
    if (ui::Backend *backend = uiBackend()) {
        HostUnlocked unlocked(api, cx);
        backend->show(handle, visible);
    }
    // Scripts then find a plain 1 or 0 in show, whatever they passed: show(cmp, 5) leaves 1.
    host::defineField(cx, cmp, "show", api->makeNumber(cx, visible ? 1 : 0));
    *rval = host::makeBoolean(cx, true);
    return 1;
}

// Widget.setWindowTop(cmp)
int widget_setWindowTop(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    HostValue cmp = argv[0];
    if (!hasComponent(cx, cmp)) return 0;
    ui::Handle handle = handleOf(cx, cmp, "hWnd");
    if (ui::Backend *backend = uiBackend()) {
        HostUnlocked unlocked(api, cx);
        backend->raise(handle);
    }
    *rval = host::makeBoolean(cx, true);
    return 1;
}

// Widget.refresh(cmp): an edit control takes utext, any other window repaints.
int widget_refresh(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    HostValue cmp = argv[0];
    if (!hasComponent(cx, cmp)) return 0;
    ui::Handle handle = handleOf(cx, cmp, "hWnd");
    // The type is read afresh on each call, and a component without one counts as a Frame and
    // repaints.
    bool isEdit = isEditType(bytesField(cx, cmp, "type", "Frame"));
    std::string text = isEdit ? textField(cx, cmp, "utext", "") : std::string();
    if (ui::Backend *backend = uiBackend()) {
        HostUnlocked unlocked(api, cx);
        if (isEdit) backend->setText(handle, text);
        else backend->invalidate(handle);
    }
    *rval = host::makeBoolean(cx, true);
    return 1;
}

// Widget.resize(cmp): the client area goes to x, y with size w x h.
int widget_resize(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    HostValue cmp = argv[0];
    if (!hasComponent(cx, cmp)) return 0;
    // The lowest int marks a field the component lacks. Zero could not do so, being a real
    // coordinate. The mark goes to place as it is.
    const double unset = -2147483648.0;
    ui::Handle handle = handleOf(cx, cmp, "hWnd");
    int x = intField(cx, cmp, "x", unset), y = intField(cx, cmp, "y", unset);
    int w = intField(cx, cmp, "w", unset), h = intField(cx, cmp, "h", unset);
    if (ui::Backend *backend = uiBackend()) {
        HostUnlocked unlocked(api, cx);
        backend->place(handle, x, y, w, h);
    }
    *rval = host::makeBoolean(cx, true);
    return 1;
}

// Widget.getProperty(cmp, name): only "utext", the control's text now.
int widget_getProperty(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    HostValue cmp = argv[0];
    if (!hasComponent(cx, cmp)) return 0;
    // Any other name is no error: the call succeeds and leaves rval untouched.
    if (host::bytesOf(cx, argv[1]) != "utext") return 1;
    ui::Handle handle = handleOf(cx, cmp, "hWnd");
    std::string text;
    if (ui::Backend *backend = uiBackend()) {
        HostUnlocked unlocked(api, cx);
        // The text lands in a C++ string while the engine is unlocked and becomes a script value
        // only after the scope ends.
        backend->text(handle, &text);
    }
    *rval = host::makeUtf8(cx, text);
    // Keeps the component in step with what the user typed; otherwise a later refresh would put
    // the old utext back into the control.
    host::defineField(cx, cmp, "utext", *rval);
    return 1;
}

}  // namespace widget_module
