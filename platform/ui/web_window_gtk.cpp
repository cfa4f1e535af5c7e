// The web window on GTK 3 and WebKitGTK 4.1, both opened on demand. The page
// reaches the host through the script-message handler "WebViewExec"; a user
// script gives it window.WebViewExec(...args), which returns a promise that
// the host's answer resolves.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gtk_runtime.h"
#include "platform/library/on_demand.h"
#include "web_window.h"

namespace ui {

namespace {

using library::OnDemand;

// The functions of the desktop libraries, resolved once; each member is
// named after the function it holds.
struct Calls {
    decltype(&::gtk_window_new) gtk_window_new;
    decltype(&::gtk_window_set_title) gtk_window_set_title;
    decltype(&::gtk_window_set_default_size) gtk_window_set_default_size;
    decltype(&::gtk_window_resize) gtk_window_resize;
    decltype(&::gtk_window_move) gtk_window_move;
    decltype(&::gtk_window_set_resizable) gtk_window_set_resizable;
    decltype(&::gtk_window_set_geometry_hints) gtk_window_set_geometry_hints;
    decltype(&::gtk_window_present) gtk_window_present;
    decltype(&::gtk_container_add) gtk_container_add;
    decltype(&::gtk_widget_show_all) gtk_widget_show_all;
    decltype(&::gtk_widget_hide) gtk_widget_hide;
    decltype(&::gtk_widget_destroy) gtk_widget_destroy;
    decltype(&::gtk_widget_realize) gtk_widget_realize;
    decltype(&::gtk_widget_get_window) gtk_widget_get_window;
    decltype(&::gdk_x11_window_get_xid) gdk_x11_window_get_xid;
    decltype(&::webkit_user_content_manager_new) webkit_user_content_manager_new;
    decltype(&::webkit_user_content_manager_register_script_message_handler)
            webkit_user_content_manager_register_script_message_handler;
    decltype(&::webkit_user_content_manager_add_script) webkit_user_content_manager_add_script;
    decltype(&::webkit_user_script_new) webkit_user_script_new;
    decltype(&::webkit_user_script_unref) webkit_user_script_unref;
    decltype(&::webkit_web_view_new_with_user_content_manager) webkit_web_view_new_with_user_content_manager;
    decltype(&::webkit_web_view_load_uri) webkit_web_view_load_uri;
    decltype(&::webkit_web_view_load_html) webkit_web_view_load_html;
    decltype(&::webkit_web_view_get_uri) webkit_web_view_get_uri;
    decltype(&::webkit_web_view_evaluate_javascript) webkit_web_view_evaluate_javascript;
    decltype(&::webkit_javascript_result_get_js_value) webkit_javascript_result_get_js_value;
    decltype(&::jsc_value_to_string) jsc_value_to_string;
};

template <typename Function>
void resolve(Function &slot, OnDemand library, const char *name, bool &complete) {
    slot = library::onDemandFunction<Function>(library, name);
    complete = complete && slot;
}

const Calls *calls() {
    static Calls k;
    static const bool complete = [] {
        bool all = true;
#define TARVO_RESOLVE(library, name) resolve(k.name, OnDemand::library, #name, all)
        TARVO_RESOLVE(gtk, gtk_window_new);
        TARVO_RESOLVE(gtk, gtk_window_set_title);
        TARVO_RESOLVE(gtk, gtk_window_set_default_size);
        TARVO_RESOLVE(gtk, gtk_window_resize);
        TARVO_RESOLVE(gtk, gtk_window_move);
        TARVO_RESOLVE(gtk, gtk_window_set_resizable);
        TARVO_RESOLVE(gtk, gtk_window_set_geometry_hints);
        TARVO_RESOLVE(gtk, gtk_window_present);
        TARVO_RESOLVE(gtk, gtk_container_add);
        TARVO_RESOLVE(gtk, gtk_widget_show_all);
        TARVO_RESOLVE(gtk, gtk_widget_hide);
        TARVO_RESOLVE(gtk, gtk_widget_destroy);
        TARVO_RESOLVE(gtk, gtk_widget_realize);
        TARVO_RESOLVE(gtk, gtk_widget_get_window);
        TARVO_RESOLVE(gdk, gdk_x11_window_get_xid);
        TARVO_RESOLVE(webkit, webkit_user_content_manager_new);
        TARVO_RESOLVE(webkit, webkit_user_content_manager_register_script_message_handler);
        TARVO_RESOLVE(webkit, webkit_user_content_manager_add_script);
        TARVO_RESOLVE(webkit, webkit_user_script_new);
        TARVO_RESOLVE(webkit, webkit_user_script_unref);
        TARVO_RESOLVE(webkit, webkit_web_view_new_with_user_content_manager);
        TARVO_RESOLVE(webkit, webkit_web_view_load_uri);
        TARVO_RESOLVE(webkit, webkit_web_view_load_html);
        TARVO_RESOLVE(webkit, webkit_web_view_get_uri);
        TARVO_RESOLVE(webkit, webkit_web_view_evaluate_javascript);
        TARVO_RESOLVE(webkit, webkit_javascript_result_get_js_value);
        TARVO_RESOLVE(javascriptCore, jsc_value_to_string);
#undef TARVO_RESOLVE
        return all;
    }();
    return complete ? &k : nullptr;
}

// Plain casts: the checked cast macros call the libraries' type functions,
// which would link them.
GtkWindow *asWindow(GtkWidget *widget) { return reinterpret_cast<GtkWindow *>(widget); }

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

class GtkWebWindow : public WebWindow, public std::enable_shared_from_this<GtkWebWindow> {
public:
    GtkWebWindow(const Calls *k, GtkWidget *window, WebKitWebView *view, WebKitUserContentManager *content)
        : k_(k), window_(window), view_(view), content_(content) {
        g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget *, gpointer self) {
                             static_cast<GtkWebWindow *>(self)->gone();
                         }), this);
        k_->gtk_widget_realize(window_);
        id_ = k_->gdk_x11_window_get_xid(k_->gtk_widget_get_window(window_));
    }

    ~GtkWebWindow() override {
        g_signal_handlers_disconnect_by_data(content_, this);
        if (window_) k_->gtk_widget_destroy(window_);
        g_object_unref(content_);
    }

    uint64_t windowId() const override { return id_; }

    void navigate(const std::string &url) override {
        onInterfaceThread([self = shared_from_this(), url] {
            if (self->window_) self->k_->webkit_web_view_load_uri(self->view_, url.c_str());
        });
    }

    void setHtml(const std::string &html) override {
        onInterfaceThread([self = shared_from_this(), html] {
            if (self->window_) self->k_->webkit_web_view_load_html(self->view_, html.c_str(), nullptr);
        });
    }

    void bind(const std::string &origin, PageCallHandler handler) override {
        if (origin.empty() || handler_) return;
        origin_ = origin;
        handler_ = std::move(handler);
        g_signal_connect(content_, "script-message-received::WebViewExec",
                         G_CALLBACK(+[](WebKitUserContentManager *, WebKitJavascriptResult *result, gpointer self) {
                             static_cast<GtkWebWindow *>(self)->pageCall(result);
                         }),
                         this);
        k_->webkit_user_content_manager_register_script_message_handler(content_, "WebViewExec");
        WebKitUserScript *script = k_->webkit_user_script_new(kPageBridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        k_->webkit_user_content_manager_add_script(content_, script);
        k_->webkit_user_script_unref(script);
    }

    void move(int x, int y) override {
        onInterfaceThread([self = shared_from_this(), x, y] {
            if (self->window_) self->k_->gtk_window_move(asWindow(self->window_), x, y);
        });
    }

    void setSize(int width, int height, SizeHint hint) override {
        onInterfaceThread([self = shared_from_this(), width, height, hint] { self->applySize(width, height, hint); });
    }

    void show(bool visible) override {
        onInterfaceThread([self = shared_from_this(), visible] {
            if (!self->window_) return;
            if (visible) self->k_->gtk_widget_show_all(self->window_);
            else self->k_->gtk_widget_hide(self->window_);
        });
    }

    void raise() override {
        onInterfaceThread([self = shared_from_this()] {
            if (self->window_) self->k_->gtk_window_present(asWindow(self->window_));
        });
    }

    void close() override {
        onInterfaceThread([self = shared_from_this()] {
            if (self->window_) self->k_->gtk_widget_destroy(self->window_);
        });
    }

    void evaluate(const std::string &script) override {
        onInterfaceThread([self = shared_from_this(), script] { self->runInPage(script); });
    }

    void run() override {
        if (!window_) return;
        loop_ = g_main_loop_new(nullptr, FALSE);
        g_main_loop_run(loop_);
        g_main_loop_unref(loop_);
        loop_ = nullptr;
    }

private:
    void gone() {
        window_ = nullptr;
        view_ = nullptr;
        id_ = 0;
        if (loop_) g_main_loop_quit(loop_);
    }

    void applySize(int width, int height, SizeHint hint) {
        if (!window_) return;
        GtkWindow *window = asWindow(window_);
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
        char *message = k_->jsc_value_to_string(k_->webkit_javascript_result_get_js_value(result));
        std::string answer = handler_(message ? message : "");
        g_free(message);
        if (!answer.empty()) runInPage(answer);
    }

    const Calls *k_;
    GtkWidget *window_;
    WebKitWebView *view_;
    WebKitUserContentManager *content_;
    GMainLoop *loop_ = nullptr;
    uint64_t id_ = 0;
    std::string origin_;
    PageCallHandler handler_;
};

}  // namespace

std::shared_ptr<WebWindow> makeWebWindow(const std::string &title) {
    const Calls *k = calls();
    if (!k || !startGtk()) return nullptr;
    WebKitUserContentManager *content = k->webkit_user_content_manager_new();
    GtkWidget *window = k->gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget *view = k->webkit_web_view_new_with_user_content_manager(content);
    k->gtk_window_set_title(asWindow(window), title.c_str());
    k->gtk_container_add(reinterpret_cast<GtkContainer *>(window), view);
    return std::make_shared<GtkWebWindow>(k, window, reinterpret_cast<WebKitWebView *>(view), content);
}

void releaseOnWindowThread(std::shared_ptr<WebWindow> window) {
    onInterfaceThread([window = std::move(window)]() mutable { window.reset(); });
}

}  // namespace ui
