// System.createLink: shortcuts become desktop entries.
#include "host/builtin.h"
#include "platform/process/process.h"
#include "platform/shortcuts/shortcuts.h"
#include "system.h"

using system_module::api;
using system_module::utf8Property;

// System.createLink({command, params, link, description, iconPath, iconIndex, runas})
int system_createLink(HostContext *cx, HostValue, int argc, const HostValue *argv, HostValue *) {
    if (system_module::isAbsent(cx, argc, argv, 0)) {
        api->JS_ReportError(cx, "Native function format error: %s", "System.createLink(<link>)");
        return 0;
    }
    HostValue descriptor = argv[0];
    std::string link = utf8Property(cx, descriptor, "link");
    shortcuts::Shortcut shortcut;
    shortcut.command = utf8Property(cx, descriptor, "command");
    // The arguments text is split as the program would split it; each part is quoted again for Exec.
    shortcut.arguments = process::splitArguments(utf8Property(cx, descriptor, "params"));
    shortcut.description = utf8Property(cx, descriptor, "description");
    // A desktop entry names one icon file; there is no index into it.
    shortcut.icon = utf8Property(cx, descriptor, "iconPath");
    shortcut.elevated = api->readNumberProperty(cx, descriptor, "runas", 0) > 0;
    // A shortcut that cannot be written is simply missing.
    if (link.empty() || shortcut.command.empty()) return 1;
    {
        HostUnlocked unlocked(api, cx);
        shortcuts::writeShortcut(link, shortcut);
    }
    return 1;
}
