// The web window on GTK 3 and WebKitGTK 4.1, both opened on demand. The page
// reaches the host through the script-message handler "WebViewExec"; a user
// script gives it window.WebViewExec(...args), which returns a promise that
// the host's answer resolves.
#include "gtk_api.h"
#include "gtk_icons.h"
#include "gtk_runtime.h"

#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/library/on_demand.h"
#include "web_window.h"

namespace ui {

namespace {

using library::OnDemand;

// The WebKitGTK functions beside GTK's (gtk_api.h), resolved once; each
// member is named after the function it holds.
#define WEBKIT_API_FUNCTIONS(F)                                                                                     \
    F(webkit, webkit_user_content_manager_new) F(webkit, webkit_user_content_manager_register_script_message_handler) \
    F(webkit, webkit_user_content_manager_add_script) F(webkit, webkit_user_script_new)                             \
    F(webkit, webkit_user_script_unref) F(webkit, webkit_web_view_new_with_user_content_manager)                     \
    F(webkit, webkit_web_view_load_uri) F(webkit, webkit_web_view_load_html) F(webkit, webkit_web_view_get_uri)      \
    F(webkit, webkit_web_view_evaluate_javascript) F(webkit, webkit_javascript_result_get_js_value)                  \
    F(javascriptCore, jsc_value_to_string)

// The table has one pointer per listed function on top of the GTK ones it inherits. A function
// missing from WEBKIT_API_FUNCTIONS has no member here, so a new WebKit call needs an entry in
// that list first.
struct Calls : GtkApi {
// decltype only inspects the header's declaration and never uses the function, so naming it here
// creates no link-time need for WebKitGTK.
#define WEBKIT_API_MEMBER(from, name) decltype(&::name) name = nullptr;
    WEBKIT_API_FUNCTIONS(WEBKIT_API_MEMBER)
#undef WEBKIT_API_MEMBER
};

const Calls *calls() {
    // Both statics are set up once even when several threads arrive together, since C++ serialises
    // the initialisation of local statics. A failed load is remembered too and not tried again.
    static Calls k;
    static const bool complete = [] {
        bool all = loadGtkApi(&k);
#define WEBKIT_API_FIND(from, name)                                                \
    k.name = library::onDemandFunction<decltype(&::name)>(OnDemand::from, #name); \
    all = all && k.name;
        // A lookup that fails clears `all` but does not stop the remaining ones. One missing
        // function is enough to make calls() answer null, so code holding a Calls pointer need not
        // test single members.
        WEBKIT_API_FUNCTIONS(WEBKIT_API_FIND)
#undef WEBKIT_API_FIND
        return all;
    }();
    return complete ? &k : nullptr;
}

// Ids count up from 1 within a page: its third call posts {"id":3,"args":[...]} and waits in
// pending[3]. The host settles it with a script that calls window.WebViewExec.answer(3, text),
// where text is a string holding JSON. The entry is deleted before it is settled, so a second
// answer for the same id does nothing.
const char kPageBridge[] = R"JS((function () {
    var pending = {}, last = 0, post = window.webkit.messageHandlers.WebViewExec;
    window.WebViewExec = function () {
        var args = Array.prototype.slice.call(arguments);
        return new Promise(function (resolve, reject) {
            pending[++last] = { resolve: resolve, reject: reject };
            post.postMessage(JSON.stringify({ id: last, args: args }));
        });
    };
    window.WebViewExec.answer = function (id, text) {
        var call = pending[id];
        delete pending[id];
        if (!call) return;
        try { call.resolve(JSON.parse(text)); } catch (e) { call.reject(new Error('Failed to parse binding result as JSON')); }
    };
})();)JS";

// Public calls turn into jobs for the GTK thread. A posted job holds a shared reference, so the
// object outlives it, but the window may be destroyed before the job runs; that is why the jobs
// test window_ or view_ first. Apart from id_, which other threads read, the changing members
// belong to the GTK thread and have no lock.
class GtkWebWindow : public WebWindow, public std::enable_shared_from_this<GtkWebWindow> {
public:
    // Has to run on the GTK thread, as makeWebWindow arranges. The object must be owned by a
    // shared_ptr, because the posting methods call shared_from_this().
    GtkWebWindow(const Calls *k, GtkWidget *window, WebKitWebView *view, WebKitUserContentManager *content)
        : k_(k), window_(window), view_(view), content_(content) {
        // GTK destroys the widget both on close() and when the user closes the window; this signal
        // is the one place where the object learns of either.
        k_->g_signal_connect_data(window_, "destroy", G_CALLBACK(+[](GtkWidget *, gpointer self) {
                                      static_cast<GtkWebWindow *>(self)->gone();
                                  }), this, nullptr, GConnectFlags(0));
        // Realizing creates the underlying X11 window without showing it. Without this step there
        // would be no GDK window to take the id from.
        k_->gtk_widget_realize(window_);
        id_ = k_->gdk_x11_window_get_xid(k_->gtk_widget_get_window(window_));
    }

    ~GtkWebWindow() override {
        // The view can hold its own reference to the content manager, so the manager may live on
        // after this object. Its handler carries a raw `this` and has to go first.
        k_->g_signal_handlers_disconnect_matched(content_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
        // Destroying the window still fires "destroy", so gone() runs here while the members are
        // alive. The pointer is already null if the window went earlier.
        if (window_) k_->gtk_widget_destroy(window_);
        k_->g_object_unref(content_);
    }

    uint64_t windowId() const override { return id_; }

    void navigate(const std::string &url) override {
        postToGtk([self = shared_from_this(), url] {
            if (self->window_) self->k_->webkit_web_view_load_uri(self->view_, url.c_str());
        });
    }

    void setHtml(const std::string &html) override {
        postToGtk([self = shared_from_this(), html] {
            // With no base address the page counts as about:blank, which has no loopback origin,
            // so pageCall does not answer calls from it.
            if (self->window_) self->k_->webkit_web_view_load_html(self->view_, html.c_str(), nullptr);
        });
    }

    void bind(const std::string &origin, PageCallHandler handler) override {
        // The job borrows `origin` and `handler` by reference, which works only because runOnGtk
        // returns after the job has run. The posted calls copy their arguments instead.
        runOnGtk([&] { bindHere(origin, std::move(handler)); });
    }

    void move(int x, int y) override {
        postToGtk([self = shared_from_this(), x, y] {
            if (self->window_) self->k_->gtk_window_move(GTK_WINDOW(self->window_), x, y);
        });
    }

    void setSize(int width, int height, SizeHint hint) override {
        postToGtk([self = shared_from_this(), width, height, hint] { self->applySize(width, height, hint); });
    }

    void show(bool visible) override {
        postToGtk([self = shared_from_this(), visible] {
            if (!self->window_) return;
            // The web view was added to the window but not shown by itself, so showing the window
            // alone would leave it empty; show_all includes the view.
            if (visible) self->k_->gtk_widget_show_all(self->window_);
            else self->k_->gtk_widget_hide(self->window_);
        });
    }

    void raise() override {
        postToGtk([self = shared_from_this()] {
            if (self->window_) self->k_->gtk_window_present(GTK_WINDOW(self->window_));
        });
    }

    void close() override {
        postToGtk([self = shared_from_this()] {
            if (self->window_) self->k_->gtk_widget_destroy(self->window_);
        });
    }

    void evaluate(const std::string &script) override {
        postToGtk([self = shared_from_this(), script] { self->runInPage(script); });
    }

    // On the GTK thread it turns the loop; any other thread waits while the
    // GTK thread turns it.
    void run() override {
        if (!onGtkThread()) {
            std::unique_lock<std::mutex> hold(goneMutex_);
            // The predicate is tested before the first sleep, so a window that is already gone
            // lets the caller return at once.
            goneSignal_.wait(hold, [this] { return id_ == 0; });
            return;
        }
        if (!window_) return;
        // loop_ is set before the loop turns so that gone() can find it and quit it, and cleared
        // afterwards so that a later gone() does not touch a freed loop.
        loop_ = k_->g_main_loop_new(nullptr, FALSE);
        k_->g_main_loop_run(loop_);
        k_->g_main_loop_unref(loop_);
        loop_ = nullptr;
    }

private:
    void bindHere(const std::string &origin, PageCallHandler handler) {
        // An empty origin must not be bound: loopbackOrigin answers empty for foreign pages, which
        // would then compare equal in pageCall. Only the first successful bind counts; later ones
        // are ignored.
        if (origin.empty() || handler_ || !window_) return;
        origin_ = origin;
        handler_ = std::move(handler);
        // The signal is connected before the handler is registered, so no message can arrive while
        // nobody listens.
        k_->g_signal_connect_data(content_, "script-message-received::WebViewExec",
                                  G_CALLBACK(+[](WebKitUserContentManager *, WebKitJavascriptResult *result, gpointer self) {
                                      static_cast<GtkWebWindow *>(self)->pageCall(result);
                                  }),
                                  this, nullptr, GConnectFlags(0));
        k_->webkit_user_content_manager_register_script_message_handler(content_, "WebViewExec");
        // The bridge is injected at document start, ahead of the page's own scripts, so they can
        // call WebViewExec straight away. It goes into the top frame only; embedded frames do not
        // get it.
        WebKitUserScript *script = k_->webkit_user_script_new(kPageBridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        k_->webkit_user_content_manager_add_script(content_, script);
        // The content manager keeps its own reference to the script.
        k_->webkit_user_script_unref(script);
    }

    void gone() {
        window_ = nullptr;
        view_ = nullptr;
        {
            // id_ is atomic, yet it is cleared under the mutex: otherwise a thread in run() could
            // test the old id, miss the notification and then sleep on.
            std::lock_guard<std::mutex> hold(goneMutex_);
            id_ = 0;
        }
        goneSignal_.notify_all();
        if (loop_) k_->g_main_loop_quit(loop_);
    }

    // For 800 x 600 with the minimum hint, the geometry holds 800 x 600 as both limits, but the
    // mask GDK_HINT_MIN_SIZE makes GTK read only the lower one. The maximum hint works the other
    // way round, and a fixed size relies on the window not being resizable.
    void applySize(int width, int height, SizeHint hint) {
        if (!window_) return;
        GtkWindow *window = GTK_WINDOW(window_);
        GdkGeometry geometry = {};
        geometry.min_width = geometry.max_width = width;
        geometry.min_height = geometry.max_height = height;
        k_->gtk_window_set_resizable(window, hint != SizeHint::fixed);
        if (hint == SizeHint::minimum) k_->gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
        if (hint == SizeHint::maximum) k_->gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MAX_SIZE);
        k_->gtk_window_set_default_size(window, width, height);
        k_->gtk_window_resize(window, width, height);
    }

    void runInPage(const std::string &script) {
        if (view_)
            k_->webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                                    nullptr, nullptr, nullptr, nullptr);
    }

    // Only a page of the bound origin is answered: after navigating
    // elsewhere, a page cannot reach the host.
    void pageCall(WebKitJavascriptResult *result) {
        const char *uri = k_->webkit_web_view_get_uri(view_);
        if (!uri || loopbackOrigin(uri) != origin_) return;
        // The string is a fresh allocation that g_free must release, while `result` belongs to the
        // signal and is not freed here.
        char *message = k_->jsc_value_to_string(k_->webkit_javascript_result_get_js_value(result));
        std::string answer = handler_(message ? message : "");
        k_->g_free(message);
        // runInPage tests view_ again, so an answer is dropped if the window went away while the
        // handler ran.
        if (!answer.empty()) runInPage(answer);
    }

    const Calls *k_;
    GtkWidget *window_;
    WebKitWebView *view_;
    WebKitUserContentManager *content_;
    GMainLoop *loop_ = nullptr;
    std::atomic<uint64_t> id_{0};
    std::mutex goneMutex_;
    std::condition_variable goneSignal_;
    std::string origin_;
    PageCallHandler handler_;
};

}  // namespace

std::shared_ptr<WebWindow> makeWebWindow(const std::string &title, Handle icon) {
    const Calls *k = calls();
    if (!k || !startGtk(*k)) return nullptr;
    std::shared_ptr<WebWindow> made;
    // `made` is filled by reference, so the job must finish before the return below. The window
    // starts hidden and appears with show(true).
    runOnGtk([&] {
        WebKitUserContentManager *content = k->webkit_user_content_manager_new();
        GtkWidget *window = k->gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWidget *view = k->webkit_web_view_new_with_user_content_manager(content);
        k->gtk_window_set_title(GTK_WINDOW(window), title.c_str());
        if (GdkPixbuf *pixbuf = gtkIcon(icon)) k->gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
        k->gtk_container_add(GTK_CONTAINER(window), view);
        made = std::make_shared<GtkWebWindow>(k, window, WEBKIT_WEB_VIEW(view), content);
    });
    return made;
}

void releaseOnWindowThread(std::shared_ptr<WebWindow> window) {
    // The reference is moved into the job, so this function keeps none; if it was the last, the
    // destructor and its GTK calls run on the GTK thread.
    postToGtk([window = std::move(window)]() mutable { window.reset(); });
}

}  // namespace ui
