// The tray icon of a Systray window: its icon, tip and balloon.
#include "host/builtin.h"
#include "platform/text/text.h"
#include "widget_module.h"
#include "widget_natives.h"

namespace widget_module {

namespace {

// At most max UTF-16 units of a UTF-8 text, as the tray's fixed fields hold.
std::string cut(const std::string &utf8, size_t max) {
    std::u16string wide = text::utf8ToWide(utf8);
    return wide.size() <= max ? utf8 : text::wideToUtf8(wide.substr(0, max));
}

}  // namespace

// Widget.setSystray(cmp): command "add" (then "modify"), "modify" or "delete".
int widget_setSystray(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    HostValue cmp = argv[0];
    if (!hasComponent(cx, cmp)) return 0;
    *rval = host::makeBoolean(cx, true);
    ui::Handle window = handleOf(cx, cmp, "hWnd");
    ui::TrayIcon icon;
    icon.icon = handleOf(cx, cmp, "hIcon");
    if (!window || !icon.icon) return 1;
    icon.tip = cut(textField(cx, cmp, "utext", ""), 127);
    std::string balloon = textField(cx, cmp, "msgUText", "", &icon.hasBalloon);
    if (icon.hasBalloon) {
        icon.balloonText = cut(balloon, 255);
        icon.balloonTitle = cut(textField(cx, cmp, "msgUTitle", ""), 63);
        icon.balloonTimeout = intField(cx, cmp, "msgTimeout", 0);
    }
    std::string command = bytesField(cx, cmp, "command", "add");
    ui::TrayCommand action;
    if (command == "add") action = ui::TrayCommand::add;
    else if (command == "modify") action = ui::TrayCommand::modify;
    else if (command == "delete") action = ui::TrayCommand::remove;
    else return 1;
    if (ui::Backend *backend = uiBackend()) {
        HostUnlocked unlocked(api, cx);
        backend->tray(window, action, icon);
    }
    if (action == ui::TrayCommand::add) host::defineField(cx, cmp, "command", api->makeString(cx, "modify", nullptr));
    return 1;
}

}  // namespace widget_module
