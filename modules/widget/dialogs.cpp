// Popup menus, message boxes, sounds and the file and folder dialogs: the
// calls that wait for the user, all made with the engine left.
#include "host/builtin.h"
#include "widget_module.h"
#include "widget_natives.h"

namespace widget_module {

namespace {

struct BoxEntry {
    const char *type;
    ui::BoxKind kind;
};

const BoxEntry kBoxes[] = {{"OK_CANCEL", ui::BoxKind::okCancel}, {"YES_NO", ui::BoxKind::yesNo}};

ui::BoxKind boxKindOf(const std::string &type) {
    for (const BoxEntry &entry : kBoxes)
        if (type == entry.type) return entry.kind;
    return ui::BoxKind::ok;
}

// The chosen path, or undefined when the dialog was cancelled.
void answerPath(HostContext *cx, bool chosen, const std::string &path, HostValue *rval) {
    if (chosen) *rval = host::makeUtf8(cx, path);
}

}  // namespace

// Widget.popupMenu(cmp): the menu hWnd at the pointer for the owner hParent;
// returns once the menu closed.
int widget_popupMenu(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    HostValue cmp = argv[0];
    ui::Handle menu = 0, owner = 0;
    if (!host::isUndefined(cx, cmp)) {
        menu = handleOf(cx, cmp, "hWnd");
        owner = handleOf(cx, cmp, "hParent");
    }
    if (ui::Backend *backend = uiBackend()) {
        HostUnlocked unlocked(api, cx);
        backend->popupMenu(menu, owner);
    }
    *rval = host::makeBoolean(cx, true);
    return 1;
}

// Widget.messageBox(cmp) -> "OK", "CANCEL", "YES", "NO" or undefined
int widget_messageBox(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    HostValue cmp = argv[0];
    if (!hasComponent(cx, cmp)) return 0;
    ui::Handle owner = handleOf(cx, cmp, "hParent");
    std::string text = textField(cx, cmp, "utext", "");
    std::string title = textField(cx, cmp, "utitle", "");
    ui::BoxKind kind = boxKindOf(bytesField(cx, cmp, "type", "OK"));
    std::string answer;
    if (ui::Backend *backend = uiBackend()) {
        HostUnlocked unlocked(api, cx);
        answer = backend->messageBox(owner, text, title, kind);
    }
    if (!answer.empty()) *rval = api->makeString(cx, answer.c_str(), nullptr);
    return 1;
}

// Widget.playSound(path): starts the sound and returns at once.
int widget_playSound(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    std::string path = host::isUndefined(cx, argv[0]) ? std::string("undefined") : host::utf8Of(cx, argv[0]);
    if (ui::Backend *backend = uiBackend()) {
        HostUnlocked unlocked(api, cx);
        backend->playSound(path);
    }
    *rval = host::makeBoolean(cx, true);
    return 1;
}

// Widget.openFileDialog(cmp) -> the chosen file's path, or undefined
int widget_openFileDialog(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    HostValue cmp = argv[0];
    if (!hasComponent(cx, cmp)) return 0;
    ui::FileDialog dialog;
    dialog.owner = handleOf(cx, cmp, "hParent");
    dialog.folder = textField(cx, cmp, "dir", "");
    dialog.file = textField(cx, cmp, "file", "");
    dialog.filter = textField(cx, cmp, "filter", "");
    std::string path;
    bool chosen = false;
    if (ui::Backend *backend = uiBackend()) {
        HostUnlocked unlocked(api, cx);
        chosen = backend->openFile(dialog, &path);
    }
    answerPath(cx, chosen, path, rval);
    return 1;
}

// Widget.openDirDialog(cmp) -> the chosen folder's path, or undefined
int widget_openDirDialog(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    HostValue cmp = argv[0];
    if (!hasComponent(cx, cmp)) return 0;
    ui::Handle owner = handleOf(cx, cmp, "hParent");
    std::string title = textField(cx, cmp, "utitle", "");
    std::string start = textField(cx, cmp, "path", "");
    std::string path;
    bool chosen = false;
    if (ui::Backend *backend = uiBackend()) {
        HostUnlocked unlocked(api, cx);
        chosen = backend->openFolder(owner, title, start, &path);
    }
    answerPath(cx, chosen, path, rval);
    return 1;
}

}  // namespace widget_module
