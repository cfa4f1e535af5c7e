// The desktop user interface under the Widget module: windows, controls,
// menus, message boxes, the tray icon and painting, behind one back end. A
// back end is GTK 3 (loaded on demand) or a headless stand-in for tests.
// Handles are small ids from the back end's table, never pointers: an id
// that names nothing (or something of another kind) is ignored.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ui {

using Handle = uint32_t;

enum class Kind { frame, dialog, component, web, systray, edit, textArea, popupMenu };

struct Font {
    std::string face = "Arial";
    int size = 12;
    bool bold = false;
    bool italic = false;
};

struct WindowSpec {
    Kind kind = Kind::frame;
    std::string title;  // UTF-8, as every text of this layer
    std::string text;
    Handle parent = 0;
    Handle icon = 0;
    bool visible = true;
    int width = 0, height = 0;  // only a Web window is sized at creation
    Font font;
};

enum class EventKind {
    destroy, move, minimize, resize, paint, close, erase,
    editChange, command, timer, mouseOver, mouseButton, mouseOut, trayButton
};

struct Event {
    EventKind kind;
    Handle window;
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
    uint64_t id = 0;
    const char *button = "";  // "LEFT_DOWN", "LEFT_UP", "RIGHT_DOWN", "RIGHT_UP"
};

// Answers whether the script handled the event; when not, the back end does
// what the system would (a close destroys the window).
using EventSink = std::function<bool(const Event &)>;

enum class BoxKind { ok, okCancel, yesNo };

// A premultiplied B, G, R, A pixel string, rows top to bottom.
struct Image {
    int width = 0, height = 0;
    std::string pixels;
};

// What one paint of a component draws.
struct Painting {
    const Image *image = nullptr;  // stretched to width x height
    int width = 0, height = 0;
    bool hasText = false;
    std::string text;
    int textX = 0, textY = 0;
    Font font;
    bool centred = false, rightAligned = false;
    bool wrapped = false;  // left-aligned text broken into lines at words, within the width
    uint32_t colour = 0;   // 0xRRGGBB
};

enum class TrayCommand { add, modify, remove };

struct TrayIcon {
    Handle icon = 0;
    std::string tip;
    bool hasBalloon = false;
    std::string balloonText, balloonTitle;
    int balloonTimeout = 0;
};

struct FileDialog {
    Handle owner = 0;
    std::string folder, file, filter;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char *name() const = 0;
    // False when the interface cannot run (no GTK, no display).
    virtual bool init(EventSink sink) = 0;

    virtual Handle create(const WindowSpec &spec) = 0;
    virtual void appendMenuItem(Handle menu, uint64_t id, const std::string &text, bool separator, bool isDefault) = 0;
    virtual void destroy(Handle window) = 0;
    virtual void show(Handle window, bool visible) = 0;
    virtual void raise(Handle window) = 0;
    virtual void setText(Handle control, const std::string &text) = 0;
    virtual bool text(Handle control, std::string *text) = 0;
    virtual void invalidate(Handle window) = 0;
    virtual void place(Handle window, int x, int y, int width, int height) = 0;
    virtual void startTimer(Handle window, int periodMs) = 0;
    virtual void paint(Handle window, const Painting &painting) = 0;
    virtual Handle makeIcon(const Image &straightPixels) = 0;
    virtual void tray(Handle window, TrayCommand command, const TrayIcon &icon) = 0;

    // One event: waits for it, delivers it and answers 1 (0 once the loop
    // was told to quit).
    virtual int pump() = 0;
    // Shows the menu at the pointer and returns once it closed; a chosen
    // item reaches the owner as a command event.
    virtual void popupMenu(Handle menu, Handle owner) = 0;
    // The button's name, or empty when the box did not appear.
    virtual std::string messageBox(Handle owner, const std::string &text, const std::string &title, BoxKind kind) = 0;
    virtual void playSound(const std::string &path) = 0;
    virtual bool openFile(const FileDialog &dialog, std::string *path) = 0;
    virtual bool openFolder(Handle owner, const std::string &title, const std::string &start, std::string *path) = 0;
};

// The back end of TARVO_UI_BACKEND ("headless"), else GTK; made once.
Backend &backend();

Backend *makeHeadless();
Backend *makeGtk();

}  // namespace ui
