// The GTK 3 back end. GTK is opened on demand through the load guard
// (platform/library/on_demand.h) and never linked, so the agent's roles
// never map it.
#include "platform/library/on_demand.h"
#include "ui.h"

namespace ui {

namespace {

class Gtk : public Backend {
public:
    const char *name() const override { return "gtk"; }
    bool init(EventSink) override { return false; }
    Handle create(const WindowSpec &) override { return 0; }
    void appendMenuItem(Handle, uint64_t, const std::string &, bool, bool) override {}
    void destroy(Handle) override {}
    void show(Handle, bool) override {}
    void raise(Handle) override {}
    void setText(Handle, const std::string &) override {}
    bool text(Handle, std::string *) override { return false; }
    void invalidate(Handle) override {}
    void place(Handle, int, int, int, int) override {}
    void startTimer(Handle, int) override {}
    void paint(Handle, const Painting &) override {}
    Handle makeIcon(const Image &) override { return 0; }
    void tray(Handle, TrayCommand, const TrayIcon &) override {}
    int pump() override { return 0; }
    void popupMenu(Handle, Handle) override {}
    std::string messageBox(Handle, const std::string &, const std::string &, BoxKind) override { return ""; }
    void playSound(const std::string &) override {}
    bool openFile(const FileDialog &, std::string *) override { return false; }
    bool openFolder(Handle, const std::string &, const std::string &, std::string *) override { return false; }
};

}  // namespace

Backend *makeGtk() { return new Gtk(); }

}  // namespace ui
