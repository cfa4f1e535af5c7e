// A top-level window with an embedded web view (WebKitGTK, opened on
// demand), living on the process's GTK thread. Every call may come from any
// thread: it is carried out there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ui {

// A page's call of WebViewExec: the message text {id, args} as the page
// sent it. The answer is script text to run in the page, empty for none.
using PageCallHandler = std::function<std::string(const std::string &message)>;

enum class SizeHint { none = 0, minimum = 1, maximum = 2, fixed = 3 };

class WebWindow {
public:
    virtual ~WebWindow() = default;

    // The window's system id (its X11 window), 0 once it is gone.
    virtual uint64_t windowId() const = 0;
    virtual void navigate(const std::string &url) = 0;
    virtual void setHtml(const std::string &html) = 0;
    // Page calls are answered only while the shown page has the origin of
    // `origin`, an http(s) address on the loopback host.
    virtual void bind(const std::string &origin, PageCallHandler handler) = 0;
    virtual void move(int x, int y) = 0;
    virtual void setSize(int width, int height, SizeHint hint) = 0;
    virtual void show(bool visible) = 0;
    virtual void raise() = 0;
    virtual void close() = 0;
    virtual void evaluate(const std::string &script) = 0;
    // Turns the loop until the window is gone.
    virtual void run() = 0;
};

// Null when there is no GTK, WebKitGTK or display. The icon is one the
// Widget back end made; an id that names none leaves the window without.
std::shared_ptr<WebWindow> makeWebWindow(const std::string &title, uint32_t icon);

// Drops a reference on the GTK thread, where the last one must go.
void releaseOnWindowThread(std::shared_ptr<WebWindow> window);

// "scheme://host:port" of an address, empty unless it is an http(s)
// address on the loopback host (127.0.0.1, localhost or [::1]).
std::string loopbackOrigin(const std::string &url);

}  // namespace ui
