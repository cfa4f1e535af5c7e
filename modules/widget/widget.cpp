// The Widget object: native windows, controls, menus, drawing, the tray
// icon and dialogs for scripts, over the interface layer (platform/ui).
#include "host/builtin.h"
#include "widget_module.h"
#include "widget_natives.h"

namespace widget_module {

const HostApi *api;

// Widget.init() -> false when the interface cannot run here (no GTK or no display)
int widget_init(HostContext *cx, HostValue, int, const HostValue *, HostValue *rval) {
    *rval = host::makeBoolean(cx, startInterface(cx));
    return 1;
}

// Widget.eventLoop() -> 1 after one event, 0 once the loop was told to quit
int widget_eventLoop(HostContext *cx, HostValue, int, const HostValue *, HostValue *rval) {
    int result = 0;
    if (ui::Backend *backend = uiBackend()) {
        HostUnlocked unlocked(api, cx);
        result = backend->pump();
    }
    *rval = api->makeNumber(cx, result);
    return 1;
}

namespace {

const HostFunctionSpec kWidgetFunctions[] = {
    {"init", widget_init, 0, 0, nullptr},
    {"create", widget_create, 1, 1, "Widget.create(<cmp>)"},
    {"destroy", widget_destroy, 1, 1, "Widget.destroy(<cmp>)"},
    {"show", widget_show, 1, 1, "Widget.show(<cmp>, [show])"},
    {"setWindowTop", widget_setWindowTop, 1, 1, "Widget.setWindowTop(<cmp>)"},
    {"refresh", widget_refresh, 1, 1, "Widget.refresh(<cmp>)"},
    {"draw", widget_draw, 1, 1, "Widget.draw(<cmp>)"},
    {"resize", widget_resize, 1, 1, "Widget.resize(<cmp>)"},
    {"loadImage", widget_loadImage, 1, 1, "Widget.loadImage(<imageFileContent>)"},
    {"loadIcon", widget_loadIcon, 1, 1, "Widget.loadIcon(<imageFileContent>)"},
    {"getProperty", widget_getProperty, 2, 2, "Widget.getProperty(<cmp>, <property>)"},
    {"setSystray", widget_setSystray, 1, 1, "Widget.setSystray(<cmp>)"},
    {"eventLoop", widget_eventLoop, 0, 0, nullptr},
    {"popupMenu", widget_popupMenu, 1, 0, nullptr},
    {"messageBox", widget_messageBox, 1, 1, "Widget.messageBox(<cmp>)"},
    {"playSound", widget_playSound, 1, 0, nullptr},
    {"openFileDialog", widget_openFileDialog, 1, 1, "Widget.openFileDialog(<cmp>)"},
    {"openDirDialog", widget_openDirDialog, 1, 1, "Widget.openDirDialog(<cmp>)"},
    {nullptr, nullptr, 0, 0, nullptr},
};

}  // namespace

}  // namespace widget_module

void registerWidget(HostContext *cx, const HostApi *hostApi) {
    widget_module::api = hostApi;
    HostValue object = hostApi->createObject(cx, HOST_NO_VALUE);
    hostApi->JS_DefineFunctions(cx, object, widget_module::kWidgetFunctions);
    hostApi->JS_DefineProperty(cx, hostApi->JS_GetGlobalObject(cx), "Widget", object, nullptr, nullptr,
                               HOST_PROP_ENUMERATE);
}
