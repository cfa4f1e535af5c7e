// The GTK 3 back end. GTK is opened on demand through the load guard
// (gtk_api.h) and runs on the process's GTK thread (gtk_runtime.h): a call
// from any other thread is handed to that thread and waited for (the caller
// has left the engine, so the events it causes can run).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>

#include "gtk_api.h"
#include "gtk_icons.h"
#include "gtk_runtime.h"
#include "paint.h"
#include "platform/process/process.h"
#include "trace.h"
#include "ui.h"

namespace ui {

namespace {

// Each entry is the signal data of its menu item and may be pointed at by chosen_, so its address
// has to hold: entries live on the heap and do not move when the vector grows or the Record is
// moved.
struct MenuEntry {
    Handle menu;
    uint64_t id;
};

// One Record serves windows, controls, menus, tray icons and images alike. A set pixbuf is what
// marks an image; its kind stays frame, so the kind alone does not tell a window from an image.
struct Record {
    Kind kind = Kind::frame;
    GtkWidget *widget = nullptr;    // the window, control or menu
    GtkWidget *fixed = nullptr;     // where the children of a window go
    GtkWidget *textView = nullptr;  // a TextArea's view inside its scrolled window
    Handle parent = 0;
    GdkPixbuf *pixbuf = nullptr;    // an icon
    GtkStatusIcon *status = nullptr;
    NotifyNotification *note = nullptr;
    std::vector<std::unique_ptr<MenuEntry>> entries;
    int x = 0, y = 0, width = 0, height = 0;  // as last reported
    bool showOnPlace = false;  // a visible top-level waits for its first placement
};

class Gtk;
// GTK's callbacks are plain functions, so they reach the back end through this pointer. It stays
// null until init succeeds, and onUi and gtkIcon do nothing while it is null.
Gtk *self;

class Gtk : public Backend {
public:
    const char *name() const override { return "gtk"; }

    // The order matters: the function table has to be filled before startGtk calls through it, and
    // self is set only once both have succeeded. After a failure the calls that go through onUi
    // have no effect.
    bool init(EventSink sink) override {
        if (!loadGtkApi(&g_) || !startGtk(g_)) return false;
        sink_ = std::move(sink);
        self = this;
        if (g_.hasNotify) g_.notify_init("tarvo");
        trace("init gtk");
        return true;
    }

    // The result is written through the captured reference, which works because the call waits for
    // the GTK thread. It stays 0 when nothing could be created.
    Handle create(const WindowSpec &spec) override {
        Handle handle = 0;
        onUi([&] { handle = createHere(spec); });
        return handle;
    }

    void appendMenuItem(Handle menu, uint64_t id, const std::string &text, bool separator, bool isDefault) override {
        onUi([&] {
            Record *record = find(menu, Kind::popupMenu);
            if (!record) return;
            GtkWidget *item = separator ? g_.gtk_separator_menu_item_new() : g_.gtk_menu_item_new_with_label(text.c_str());
            if (isDefault) {
                // The label is set as markup to make it bold, so the text is escaped first;
                // otherwise an ampersand or an angle bracket in it would be read as markup.
                gchar *markup = g_.g_markup_printf_escaped("<b>%s</b>", text.c_str());
                g_.gtk_label_set_markup(GTK_LABEL(g_.gtk_bin_get_child(GTK_BIN(item))), markup);
                g_.g_free(markup);
            }
            // A separator gets an entry too, but no "activate" handler, so it can never become the
            // choice.
            record->entries.push_back(std::unique_ptr<MenuEntry>(new MenuEntry{menu, id}));
            if (!separator) connect(item, "activate", G_CALLBACK(onMenuItem), record->entries.back().get());
            g_.gtk_menu_shell_append(GTK_MENU_SHELL(record->widget), item);
            trace("menuItem " + std::to_string(menu) + " id=" + std::to_string(id) + " " +
                  (separator ? "separator" : quoted(text) + (isDefault ? " default" : "")));
        });
    }

    void destroy(Handle window) override {
        onUi([&] {
            Record *record = find(window);
            if (!record) return;
            trace("destroy " + std::to_string(window));
            // A systray record has no widget and therefore no "destroy" signal, which is why it is
            // forgotten directly, without a destroy event.
            if (record->widget) g_.gtk_widget_destroy(record->widget);  // "destroy" reports and forgets it
            else forget(window);
        });
    }

    void show(Handle window, bool visible) override {
        onUi([&] {
            Record *record = find(window);
            if (!record || !record->widget) return;
            trace("show " + std::to_string(window) + (visible ? " 1" : " 0"));
            // An explicit show or hide overrides the pending first show. Without this, a window
            // hidden before its first placement would pop up when place is called.
            record->showOnPlace = false;
            if (visible) g_.gtk_widget_show(record->widget);
            else g_.gtk_widget_hide(record->widget);
        });
    }

    void raise(Handle window) override {
        onUi([&] {
            Record *record = find(window);
            if (record && isTopLevel(record->kind)) g_.gtk_window_present(GTK_WINDOW(record->widget));
        });
    }

    // Replacing the text of an edit control with a different one raises its "changed" signal, so
    // the sink gets an editChange event for this call as well as for typing.
    void setText(Handle control, const std::string &text) override {
        onUi([&] {
            Record *record = find(control);
            if (!record) return;
            if (record->kind == Kind::edit) g_.gtk_entry_set_text(GTK_ENTRY(record->widget), text.c_str());
            else if (record->kind == Kind::textArea)
                g_.gtk_text_buffer_set_text(g_.gtk_text_view_get_buffer(GTK_TEXT_VIEW(record->textView)), text.c_str(), -1);
        });
    }

    // A handle that is no text control leaves *text as it was; the result is true all the same.
    bool text(Handle control, std::string *text) override {
        onUi([&] {
            Record *record = find(control);
            if (!record) return;
            if (record->kind == Kind::edit) {
                *text = g_.gtk_entry_get_text(GTK_ENTRY(record->widget));
            } else if (record->kind == Kind::textArea) {
                GtkTextBuffer *buffer = g_.gtk_text_view_get_buffer(GTK_TEXT_VIEW(record->textView));
                GtkTextIter start, end;
                g_.gtk_text_buffer_get_bounds(buffer, &start, &end);
                // FALSE leaves out text that is tagged invisible. The returned string is a new
                // allocation, hence the g_free below, while the entry's text above belongs to the
                // entry and is only copied.
                gchar *all = g_.gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
                *text = all;
                g_.g_free(all);
            }
        });
        return true;
    }

    // Only marks the window for redrawing. The erase and paint events come later, from onDraw,
    // when the loop reaches the draw.
    void invalidate(Handle window) override {
        onUi([&] {
            Record *record = find(window);
            if (record && record->widget) g_.gtk_widget_queue_draw(record->widget);
        });
    }

    void place(Handle window, int x, int y, int width, int height) override {
        onUi([&] {
            Record *record = find(window);
            if (!record || !record->widget || record->kind == Kind::popupMenu) return;
            trace("place " + std::to_string(window) + " " + std::to_string(x) + " " + std::to_string(y) + " " +
                  std::to_string(width) + " " + std::to_string(height));
            // GTK refuses to resize a window to zero or less, so it is asked for at least 1 by 1,
            // while the report below carries the size as given. A placement of 0 by 20 asks GTK
            // for 1 by 20 and reports 0 by 20.
            int w = width > 0 ? width : 1, h = height > 0 ? height : 1;
            if (isTopLevel(record->kind)) {
                // A window the user cannot resize takes its content's size.
                if (record->kind == Kind::dialog) g_.gtk_widget_set_size_request(record->fixed, w, h);
                g_.gtk_window_move(GTK_WINDOW(record->widget), x, y);
                g_.gtk_window_resize(GTK_WINDOW(record->widget), w, h);
                // Comes after the move and resize so that the window first appears at its place.
                // The flag is cleared first, so later placements do not show a window that has
                // been hidden since.
                if (record->showOnPlace) {
                    record->showOnPlace = false;
                    g_.gtk_widget_show(record->widget);
                }
            } else if (Record *parent = find(record->parent)) {
                // Children sit at coordinates relative to their parent's GtkFixed. A parent that
                // has no such container only lets the size change.
                if (parent->fixed) g_.gtk_fixed_move(GTK_FIXED(parent->fixed), record->widget, x, y);
                g_.gtk_widget_set_size_request(record->widget, w, h);
            }
            // As the system reports a placement at once, before anything is drawn.
            report(window, *record, x, y, width, height);
        });
    }

    void startTimer(Handle window, int periodMs) override {
        onUi([&] {
            // The source id is not kept: onTimer ends the timer itself once the handle is gone.
            // Each call adds another timer, so two calls for one window give two independent
            // series of timer events.
            if (find(window)) g_.g_timeout_add(periodMs, onTimer, GUINT_TO_POINTER(window));
        });
    }

    // Unlike the other drawing-related calls this is not handed to the GTK thread: a call from
    // elsewhere is dropped. The sink therefore has to paint while it is handling the erase or
    // paint event, before it returns.
    void paint(Handle window, const Painting &painting) override {
        // Only inside the window's own draw handler, where its surface is ready.
        if (!onGtkThread() || window != drawing_.window || !drawing_.cr) return;
        paintOnto(drawing_.cr, painting);
    }

    // Converts 4-byte pixels, blue first, into the red-first order of a GdkPixbuf, keeping alpha.
    // The image must hold at least width * height * 4 bytes. Returns 0 when the pixbuf cannot be
    // allocated.
    Handle makeIcon(const Image &pixels) override {
        Handle handle = 0;
        onUi([&] {
            GdkPixbuf *pixbuf = g_.gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, pixels.width, pixels.height);
            if (!pixbuf) return;
            guchar *out = g_.gdk_pixbuf_get_pixels(pixbuf);
            int stride = g_.gdk_pixbuf_get_rowstride(pixbuf);
            for (int y = 0; y < pixels.height; ++y)
                for (int x = 0; x < pixels.width; ++x) {
                    // Input rows are packed, but the pixbuf's rows may be padded, so the output
                    // uses its stride. For a 16 pixel wide image, x = 3 and y = 2 read from byte
                    // (2 * 16 + 3) * 4 = 140 and write to 2 * stride + 12. The size_t casts keep
                    // the row product from overflowing int.
                    const char *in = pixels.pixels.data() + (size_t(y) * pixels.width + x) * 4;
                    guchar *to = out + size_t(y) * stride + x * 4;
                    to[0] = guchar(in[2]);
                    to[1] = guchar(in[1]);
                    to[2] = guchar(in[0]);
                    to[3] = guchar(in[3]);
                }
            // Images share the number sequence of the windows, so a handle names either one or the
            // other and find and findIcon can tell them apart.
            handle = next_++;
            Record &record = records_[handle];
            record.kind = Kind::frame;
            record.pixbuf = pixbuf;
            trace("icon " + std::to_string(handle) + " " + std::to_string(pixels.width) + "x" + std::to_string(pixels.height));
        });
        return handle;
    }

    void tray(Handle window, TrayCommand command, const TrayIcon &icon) override {
        onUi([&] { trayHere(window, command, icon); });
    }

    // Turns the default context once on the calling thread and blocks until some source is ready,
    // so one call may dispatch a draw, a timer or a queued call. The result is the same whatever
    // was dispatched.
    int pump() override {
        g_.g_main_context_iteration(nullptr, TRUE);
        return 1;
    }

    // Blocks in a nested main loop until the menu closes, while timers, draws and other events go
    // on being delivered. Both the menu and its owner must exist, or nothing is shown.
    void popupMenu(Handle menu, Handle owner) override {
        onUi([&] {
            Record *record = find(menu, Kind::popupMenu);
            if (!record || !find(owner)) return;
            // Cleared first, so that a menu dismissed without a choice does not repeat the choice
            // of the previous popup.
            chosen_ = nullptr;
            GMainLoop *loop = g_.g_main_loop_new(nullptr, FALSE);
            gulong id = connect(record->widget, "deactivate", G_CALLBACK(onMenuClosed), loop);
            g_.gtk_widget_show_all(record->widget);
            g_.gtk_menu_popup(GTK_MENU(record->widget), nullptr, nullptr, nullptr, nullptr, 3,
                              g_.gtk_get_current_event_time());
            g_.g_main_loop_run(loop);
            // The handler's data is this call's loop, so it must be disconnected before the loop
            // is released; the next popup connects one with its own loop.
            g_.g_signal_handler_disconnect(record->widget, id);
            g_.g_main_loop_unref(loop);
            trace("popupMenu " + std::to_string(menu) + " owner=" + std::to_string(owner) + " -> " +
                  (chosen_ ? std::to_string(chosen_->id) : std::string("none")));
            // The choice reaches the owner from the loop, as a posted command.
            if (chosen_) post(Event{EventKind::command, owner, 0, 0, 0, 0, chosen_->id});
        });
    }

    // Runs a modal box and returns the name of the button pressed, or an empty string when the box
    // could not be made. An owner that is missing or is not a top-level window gives a box without
    // a parent.
    std::string messageBox(Handle owner, const std::string &text, const std::string &title, BoxKind kind) override {
        std::string answer;
        onUi([&] {
            Record *parent = find(owner);
            GtkWindow *window = parent && isTopLevel(parent->kind) ? GTK_WINDOW(parent->widget) : nullptr;
            GtkMessageType type = kind == BoxKind::ok ? GTK_MESSAGE_INFO : kind == BoxKind::okCancel ? GTK_MESSAGE_WARNING
                                                                                                  : GTK_MESSAGE_QUESTION;
            GtkButtonsType buttons = kind == BoxKind::ok ? GTK_BUTTONS_OK : kind == BoxKind::okCancel ? GTK_BUTTONS_OK_CANCEL
                                                                                                   : GTK_BUTTONS_YES_NO;
            // The text goes in as an argument of "%s", so a percent sign in it is shown and not
            // taken as a format.
            GtkWidget *box = g_.gtk_message_dialog_new(window, GTK_DIALOG_MODAL, type, buttons, "%s", text.c_str());
            if (!box) return;
            g_.gtk_window_set_title(GTK_WINDOW(box), title.c_str());
            int response = g_.gtk_dialog_run(GTK_DIALOG(box));
            g_.gtk_widget_destroy(box);
            // Closing the box gives a response that is none of the four buttons, so it falls
            // through to the choice by kind: a yes/no box closed that way answers "NO".
            answer = response == GTK_RESPONSE_OK ? "OK" : response == GTK_RESPONSE_CANCEL ? "CANCEL"
                     : response == GTK_RESPONSE_YES ? "YES" : response == GTK_RESPONSE_NO ? "NO"
                     // The close box: the box's refusal, or its only button.
                     : kind == BoxKind::ok ? "OK" : kind == BoxKind::okCancel ? "CANCEL" : "NO";
            trace("messageBox " + quoted(title) + " " + quoted(text) + " -> " + answer);
        });
        return answer;
    }

    // The caller borrows the pixbuf; the record keeps its reference. Since find does not see
    // images, destroy ignores their handles and the pixbuf stays in place.
    GdkPixbuf *iconPixbuf(Handle icon) {
        Record *record = findIcon(icon);
        return record ? record->pixbuf : nullptr;
    }

    // Without the player program the sound is silently skipped. The path is an argument of its
    // own, so spaces in it need no quoting.
    void playSound(const std::string &path) override {
        std::string player = process::findProgram("paplay");
        if (player.empty()) return;
        process::Child child;
        process::SpawnRequest request;
        request.argv = {player, path};
        if (process::spawn(request, &child) == 0) process::releaseChild(child.pid);
    }

    bool openFile(const FileDialog &dialog, std::string *path) override {
        return choose(dialog.owner, "Open", GTK_FILE_CHOOSER_ACTION_OPEN, dialog.folder, dialog.file, path);
    }

    bool openFolder(Handle owner, const std::string &title, const std::string &start, std::string *path) override {
        return choose(owner, title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, start, "", path);
    }

private:
    // Guards the GTK_WINDOW casts. Cast checks are disabled in gtk_api.h, so a control cast to a
    // window by mistake would go unnoticed until GTK used it.
    static bool isTopLevel(Kind kind) { return kind == Kind::frame || kind == Kind::dialog; }

    // One creator per kind fills the record's widgets; the data given to
    // signal handlers is the handle the record will have.
    void createTopLevel(const WindowSpec &spec, Record &record, gpointer data) {
        record.widget = g_.gtk_window_new(GTK_WINDOW_TOPLEVEL);
        g_.gtk_window_set_title(GTK_WINDOW(record.widget), spec.title.c_str());
        g_.gtk_window_set_resizable(GTK_WINDOW(record.widget), spec.kind == Kind::frame);
        // A placement names the client area's corner, as the position reports do.
        g_.gtk_window_set_gravity(GTK_WINDOW(record.widget), GDK_GRAVITY_STATIC);
        Record *owner = find(spec.parent);
        if (owner && isTopLevel(owner->kind)) g_.gtk_window_set_transient_for(GTK_WINDOW(record.widget), GTK_WINDOW(owner->widget));
        Record *icon = findIcon(spec.icon);
        if (icon) g_.gtk_window_set_icon(GTK_WINDOW(record.widget), icon->pixbuf);
        // A GtkWindow holds a single child, so it gets a GtkFixed that in turn holds the controls
        // at free positions. It is shown at once; showing the window later does not show its
        // children.
        record.fixed = g_.gtk_fixed_new();
        g_.gtk_container_add(GTK_CONTAINER(record.widget), record.fixed);
        g_.gtk_widget_show(record.fixed);
        connect(record.widget, "delete-event", G_CALLBACK(onDelete), data);
        connect(record.widget, "configure-event", G_CALLBACK(onConfigure), data);
        connect(record.widget, "window-state-event", G_CALLBACK(onWindowState), data);
        // Drawn under the children, after the window's own theme background.
        connect(record.fixed, "draw", G_CALLBACK(onDraw), data);
    }

    void createComponent(Record &record, gpointer data) {
        record.widget = g_.gtk_drawing_area_new();
        // A drawing area does not ask for pointer events by itself; without this mask the button,
        // motion and leave handlers below would not be called.
        g_.gtk_widget_add_events(record.widget, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                                    GDK_LEAVE_NOTIFY_MASK);
        connect(record.widget, "draw", G_CALLBACK(onDraw), data);
        connect(record.widget, "button-press-event", G_CALLBACK(onButton), data);
        connect(record.widget, "button-release-event", G_CALLBACK(onButton), data);
        connect(record.widget, "motion-notify-event", G_CALLBACK(onMotion), data);
        connect(record.widget, "leave-notify-event", G_CALLBACK(onLeave), data);
    }

    void createWebArea(const WindowSpec &spec, Record &record) {
        record.widget = g_.gtk_fixed_new();
        // The area is its own container: with fixed set, other controls can be created inside it
        // and placed relative to it.
        record.fixed = record.widget;
        g_.gtk_widget_set_size_request(record.widget, spec.width, spec.height);
    }

    void createEdit(const WindowSpec &spec, Record &record, gpointer data) {
        record.widget = g_.gtk_entry_new();
        g_.gtk_entry_set_text(GTK_ENTRY(record.widget), spec.text.c_str());
        setFont(record.widget, spec.font);
        // Connected after the initial text is set, so that creating the control does not report an
        // editChange.
        connect(record.widget, "changed", G_CALLBACK(onChanged), data);
    }

    // A multi-line edit control: sunken, lines wrapped (at words where they
    // fit), scrolled up and down only.
    void createTextArea(const WindowSpec &spec, Record &record) {
        record.widget = g_.gtk_scrolled_window_new(nullptr, nullptr);
        // The scrolled window is what gets placed, shown and destroyed, while text and font belong
        // to the view inside it. Mixing up the two pointers would cast to the wrong type.
        record.textView = g_.gtk_text_view_new();
        g_.gtk_text_view_set_editable(GTK_TEXT_VIEW(record.textView), FALSE);
        g_.gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(record.textView), GTK_WRAP_WORD_CHAR);
        g_.gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(record.widget), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        g_.gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(record.widget), GTK_SHADOW_IN);
        g_.gtk_text_buffer_set_text(g_.gtk_text_view_get_buffer(GTK_TEXT_VIEW(record.textView)), spec.text.c_str(), -1);
        setFont(record.textView, spec.font);
        g_.gtk_container_add(GTK_CONTAINER(record.widget), record.textView);
        g_.gtk_widget_show(record.textView);
    }

    void createPopupMenu(Record &record) {
        // No parent container of this back end holds a menu, so the record takes a reference of
        // its own. The parentheses around the call below keep a GLib macro of the same name from
        // expanding in its place.
        record.widget = g_.gtk_menu_new();
        (g_.g_object_ref_sink)(record.widget);
    }

    void createWidgets(const WindowSpec &spec, Record &record, gpointer data) {
        switch (spec.kind) {
        case Kind::frame:
        case Kind::dialog: return createTopLevel(spec, record, data);
        case Kind::component: return createComponent(record, data);
        case Kind::web: return createWebArea(spec, record);
        case Kind::edit: return createEdit(spec, record, data);
        case Kind::textArea: return createTextArea(spec, record);
        case Kind::popupMenu: return createPopupMenu(record);
        // Leaves the widget null, so code that handles records of every kind has to check it
        // before use.
        case Kind::systray: return;  // its status icon comes with its first icon
        }
    }

    // Builds the widgets first and stores the record only when nothing can fail any more. Until
    // then find does not know the handle, and a failed creation leaves no trace in the map.
    Handle createHere(const WindowSpec &spec) {
        Record record;
        record.kind = spec.kind;
        record.parent = spec.parent;
        // The signal handlers need the number before the record exists, so it is read here and
        // used up only on success. If next_ is 5 and a child has no usable parent, the call
        // returns 0 and the next creation gets 5.
        Handle handle = next_;
        gpointer data = GUINT_TO_POINTER(handle);
        createWidgets(spec, record, data);
        // True for component, web, edit and textArea, the kinds that must be put inside a parent's
        // container.
        bool child = !isTopLevel(spec.kind) && spec.kind != Kind::popupMenu && spec.kind != Kind::systray;
        if (child) {
            Record *parent = find(spec.parent);
            if (!parent || !parent->fixed) {
                (g_.g_object_ref_sink)(record.widget);
                // A new widget carries only a floating reference that a container would take over.
                // With no container, the reference is taken and then dropped, which frees the
                // widget.
                g_.g_object_unref(record.widget);
                return 0;
            }
            g_.gtk_fixed_put(GTK_FIXED(parent->fixed), record.widget, 0, 0);
        }
        // Connected last, so that a child discarded above does not report the destruction of a
        // handle nobody received.
        if (record.widget) connect(record.widget, "destroy", G_CALLBACK(onDestroy), data);
        next_++;
        records_[handle] = std::move(record);
        // The local record has been moved from, so the code below works on the stored one.
        Record &kept = records_[handle];
        // Shown at its place and size, so that no report of a passing size
        // comes back to the script as a resize of its own.
        if (spec.visible && isTopLevel(spec.kind)) kept.showOnPlace = true;
        else if (spec.visible && kept.widget && spec.kind != Kind::popupMenu) g_.gtk_widget_show(kept.widget);
        trace("create " + std::to_string(handle) + " kind=" + std::to_string(int(spec.kind)) + " title=" + quoted(spec.title));
        return handle;
    }

    // Without a font description the widget keeps its theme font. GTK does not keep the
    // description passed to it, so it is freed here.
    void setFont(GtkWidget *widget, const Font &font) {
        PangoFontDescription *description = newFontDescription(font);
        if (!description) return;
        g_.gtk_widget_override_font(widget, description);
        freeFontDescription(description);
    }

    // Adds, modifies or removes the status icon and its balloon. The status icon and the
    // notification are each made on first use and then reused, so their handlers are not connected
    // twice.
    void trayHere(Handle window, TrayCommand command, const TrayIcon &icon) {
        Record *record = find(window, Kind::systray);
        Record *image = findIcon(icon.icon);
        if (!record || !image) return;
        if (command == TrayCommand::remove) {
            if (record->status) {
                // Hidden before the reference is dropped, so that it leaves the tray. Both
                // pointers are reset to null so that a later command builds a new icon or balloon
                // instead of using a released one.
                g_.gtk_status_icon_set_visible(record->status, FALSE);
                g_.g_object_unref(record->status);
                record->status = nullptr;
            }
            if (record->note) {
                g_.notify_notification_close(record->note, nullptr);
                g_.g_object_unref(record->note);
                record->note = nullptr;
            }
            trace("tray delete " + std::to_string(window));
            return;
        }
        gpointer data = GUINT_TO_POINTER(window);
        // A modify of an icon that is not there (yet) puts it there.
        const char *verb = record->status ? "modify" : "add";
        if (!record->status) {
            record->status = g_.gtk_status_icon_new_from_pixbuf(image->pixbuf);
            connect(record->status, "activate", G_CALLBACK(onTrayActivate), data);
            connect(record->status, "popup-menu", G_CALLBACK(onTrayMenu), data);
        } else {
            g_.gtk_status_icon_set_from_pixbuf(record->status, image->pixbuf);
        }
        g_.gtk_status_icon_set_tooltip_text(record->status, icon.tip.c_str());
        g_.gtk_status_icon_set_visible(record->status, TRUE);
        std::string line = std::string("tray ") + verb + " " + std::to_string(window) + " icon=" + std::to_string(icon.icon) +
                           " tip=" + quoted(icon.tip);
        if (icon.hasBalloon && g_.hasNotify) {
            if (!record->note) {
                record->note = g_.notify_notification_new(icon.balloonTitle.c_str(), icon.balloonText.c_str(), nullptr);
            } else {
                // Updating the same notification replaces the balloon on screen instead of
                // stacking another one. Its old action is cleared because one is added again
                // below.
                g_.notify_notification_update(record->note, icon.balloonTitle.c_str(), icon.balloonText.c_str(), nullptr);
                g_.notify_notification_clear_actions(record->note);
            }
            g_.notify_notification_set_image_from_pixbuf(record->note, image->pixbuf);
            // The timeout is in milliseconds: 5000 asks for five seconds, while zero or less
            // leaves the duration to the notification server.
            g_.notify_notification_set_timeout(record->note, icon.balloonTimeout > 0 ? icon.balloonTimeout : NOTIFY_EXPIRES_DEFAULT);
            // "default" is the action that notification servers invoke when the balloon itself is
            // clicked.
            g_.notify_notification_add_action(record->note, "default", "Open", onBalloonClick, data, nullptr);
            g_.notify_notification_show(record->note, nullptr);
            line += " balloon=" + quoted(icon.balloonText) + " title=" + quoted(icon.balloonTitle);
        }
        trace(line);
    }

    // Shared by the file and folder dialogs. Returns true and writes *path only when the user
    // accepts; cancelling, closing the dialog or failing to make one leaves *path untouched.
    bool choose(Handle owner, const std::string &title, GtkFileChooserAction action, const std::string &folder,
                const std::string &file, std::string *path) {
        bool chosen = false;
        onUi([&] {
            Record *parent = find(owner);
            GtkWindow *window = parent && isTopLevel(parent->kind) ? GTK_WINDOW(parent->widget) : nullptr;
            GtkWidget *dialog = g_.gtk_file_chooser_dialog_new(title.c_str(), window, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                               "_Open", GTK_RESPONSE_ACCEPT, nullptr);
            if (!dialog) return;
            if (!folder.empty()) g_.gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str());
            if (!file.empty() && action != GTK_FILE_CHOOSER_ACTION_OPEN)
                g_.gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), file.c_str());
            if (g_.gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
                // Null when the selection has no local path, which then counts as no choice.
                gchar *name = g_.gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
                if (name) {
                    *path = name;
                    chosen = true;
                    g_.g_free(name);
                }
            }
            g_.gtk_widget_destroy(dialog);
        });
        return chosen;
    }

    // The work may capture the caller's locals by reference, since the caller waits until it has
    // run. Before init has succeeded the work is skipped, so callers must set their results to a
    // failure value beforehand.
    void onUi(const std::function<void()> &work) {
        if (self) runOnGtk(work);
    }

    // No destroy notification is given, so the data must stay valid as long as the handler is
    // connected. Most handlers receive the handle number itself, which cannot dangle: after the
    // window is gone, find simply returns null.
    template <typename Instance>
    gulong connect(Instance *instance, const char *signal, GCallback callback, gpointer data) {
        return g_.g_signal_connect_data(instance, signal, callback, data, nullptr, GConnectFlags(0));
    }

    // Hides images, so a window call given an icon's handle does nothing. The pointer is good
    // until the record is forgotten, and the sink may destroy windows while it handles an event,
    // so look the record up again after delivering one.
    Record *find(Handle handle) {
        auto found = records_.find(handle);
        return found == records_.end() || found->second.pixbuf ? nullptr : &found->second;
    }
    Record *find(Handle handle, Kind kind) {
        Record *record = find(handle);
        return record && record->kind == kind ? record : nullptr;
    }
    Record *findIcon(Handle handle) {
        auto found = records_.find(handle);
        return found == records_.end() || !found->second.pixbuf ? nullptr : &found->second;
    }
    void forget(Handle handle) { records_.erase(handle); }

    // False without a sink or when the sink did not handle the event. Callers depend on this
    // result: it decides whether a close goes ahead and whether the background is painted white.
    bool deliver(const Event &event) { return sink_ && sink_(event); }

    // Queues a copy of the event and delivers it when the loop is next idle, outside the caller's
    // own work. The window may be destroyed in between, so it is looked up again and the event is
    // dropped if it is gone.
    void post(const Event &event) {
        g_.g_idle_add([](gpointer data) -> gboolean {
            std::unique_ptr<Event> event(static_cast<Event *>(data));
            if (self->find(event->window)) self->deliver(*event);
            return G_SOURCE_REMOVE;
        }, new Event(event));
    }

    // Reports a position or size that changed (the first placement always).
    void report(Handle window, Record &record, int x, int y, int width, int height) {
        // A recorded width of 0 means not yet placed, so a first placement at 0, 0 is still
        // reported. Placing at 10, 20 with size 300 by 200 delivers a move and a resize; a
        // configure event repeating those values delivers nothing. The fields are stored before
        // delivery, so a placement made by the sink compares against the new values.
        if (x != record.x || y != record.y || !record.width) {
            record.x = x;
            record.y = y;
            Event moved{EventKind::move, window};
            moved.x = x;
            moved.y = y;
            deliver(moved);
        }
        if (width != record.width || height != record.height) {
            record.width = width;
            record.height = height;
            Event resized{EventKind::resize, window};
            resized.width = unsigned(width);
            resized.height = unsigned(height);
            deliver(resized);
        }
    }

    static gboolean onDelete(GtkWidget *, GdkEvent *, gpointer data) {
        // Returning TRUE stops GTK from destroying the window. So a close the sink handles leaves
        // the window open until destroy is called, and an unhandled one destroys it, which leads
        // to onDestroy.
        return self->deliver(Event{EventKind::close, GPOINTER_TO_UINT(data)});
    }
    static void onDestroy(GtkWidget *, gpointer data) {
        Handle handle = GPOINTER_TO_UINT(data);
        // GTK can emit "destroy" more than once for a widget; the lookup makes sure the event is
        // reported once. The record is erased before delivery, so the sink already finds the
        // handle gone.
        if (!self->find(handle)) return;
        self->forget(handle);
        self->deliver(Event{EventKind::destroy, handle});
    }
    static gboolean onConfigure(GtkWidget *, GdkEventConfigure *event, gpointer data) {
        Handle handle = GPOINTER_TO_UINT(data);
        if (Record *record = self->find(handle)) self->report(handle, *record, event->x, event->y, event->width, event->height);
        // FALSE lets GTK's own handler run too, which the window needs to follow its new size.
        return FALSE;
    }
    static gboolean onWindowState(GtkWidget *, GdkEventWindowState *event, gpointer data) {
        // Both masks are tested so that only the change into the iconified state counts: restoring
        // the window, or another state changing while it is iconified, reports nothing.
        if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) && (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED))
            self->deliver(Event{EventKind::minimize, GPOINTER_TO_UINT(data)});
        return FALSE;
    }
    static gboolean onDraw(GtkWidget *, cairo_t *cr, gpointer data) {
        Handle handle = GPOINTER_TO_UINT(data);
        Record *record = self->find(handle);
        if (!record) return FALSE;
        // The sink may run a nested loop, such as a message box, in which another window draws.
        // Saving and restoring gives the outer draw its own surface back, and after the outermost
        // draw paint is refused again.
        Drawing saved = self->drawing_;
        self->drawing_ = Drawing{handle, cr};
        // The background comes first, either from the sink or as plain white, so that the paint
        // event draws over it.
        if (!self->deliver(Event{EventKind::erase, handle})) paintWhite(cr);
        self->deliver(Event{EventKind::paint, handle});
        self->drawing_ = saved;
        return FALSE;
    }
    static gboolean onButton(GtkWidget *, GdkEventButton *event, gpointer data) {
        if (event->button != 1 && event->button != 3) return FALSE;
        bool down = event->type == GDK_BUTTON_PRESS;
        // For a double click GDK sends an extra double-press event besides the two ordinary
        // presses. Dropping it leaves LEFT_DOWN, LEFT_UP, LEFT_DOWN, LEFT_UP.
        if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return FALSE;
        Event button{EventKind::mouseButton, GPOINTER_TO_UINT(data)};
        button.button = event->button == 1 ? (down ? "LEFT_DOWN" : "LEFT_UP") : (down ? "RIGHT_DOWN" : "RIGHT_UP");
        button.x = int(event->x);
        button.y = int(event->y);
        return self->deliver(button);
    }
    static gboolean onMotion(GtkWidget *, GdkEventMotion *event, gpointer data) {
        Event over{EventKind::mouseOver, GPOINTER_TO_UINT(data)};
        over.x = int(event->x);
        over.y = int(event->y);
        return self->deliver(over);
    }
    static gboolean onLeave(GtkWidget *, GdkEventCrossing *, gpointer data) {
        return self->deliver(Event{EventKind::mouseOut, GPOINTER_TO_UINT(data)});
    }
    static void onChanged(GtkWidget *, gpointer data) { self->deliver(Event{EventKind::editChange, GPOINTER_TO_UINT(data)}); }
    static gboolean onTimer(gpointer data) {
        Handle handle = GPOINTER_TO_UINT(data);
        // Handles count upwards and are not given out again after a destroy, so a timer that
        // outlives its window cannot fire for a newer one.
        if (!self->find(handle)) return G_SOURCE_REMOVE;
        self->deliver(Event{EventKind::timer, handle});
        return G_SOURCE_CONTINUE;
    }
    // A status icon gives one signal per click, so the press and the release are made up here as a
    // pair. The sink may destroy the window on the press, so the release is sent only if it still
    // exists.
    static void trayButtons(Handle window, const char *down, const char *up) {
        Event event{EventKind::trayButton, window};
        event.button = down;
        self->deliver(event);
        event.button = up;
        if (self->find(window)) self->deliver(event);
    }
    static void onTrayActivate(GtkStatusIcon *, gpointer data) { trayButtons(GPOINTER_TO_UINT(data), "LEFT_DOWN", "LEFT_UP"); }
    static void onTrayMenu(GtkStatusIcon *, guint, guint, gpointer data) {
        trayButtons(GPOINTER_TO_UINT(data), "RIGHT_DOWN", "RIGHT_UP");
    }
    // A balloon click looks to the sink like the release of the left button on the tray icon,
    // without a press before it.
    static void onBalloonClick(NotifyNotification *, char *, gpointer data) {
        Event event{EventKind::trayButton, GPOINTER_TO_UINT(data)};
        event.button = "LEFT_UP";
        self->deliver(event);
    }
    // Only remembers the entry; popupMenu reads it after its loop has ended and posts the command.
    static void onMenuItem(GtkMenuItem *, gpointer data) { self->chosen_ = static_cast<MenuEntry *>(data); }
    static void onMenuClosed(GtkMenuShell *, gpointer loop) {
        // The item's "activate" follows the close: let it run first.
        self->g_.g_idle_add([](gpointer data) -> gboolean {
            self->g_.g_main_loop_quit(static_cast<GMainLoop *>(data));
            return G_SOURCE_REMOVE;
        }, loop);
    }

    // Set only while onDraw runs: GTK's cairo context is not valid after the draw handler returns.
    struct Drawing {
        Handle window = 0;
        cairo_t *cr = nullptr;
    };

    // startGtk keeps the address of this table for onInterfaceThread, so the object must stay
    // where it is and outlive the calls queued there.
    GtkApi g_;
    EventSink sink_;
    // Map nodes do not move, so a Record pointer survives the creation of other windows and ends
    // only with its own erasure.
    std::map<Handle, Record> records_;
    // Starts at 1, because 0 stands for no window and for a failed creation.
    Handle next_ = 1;
    Drawing drawing_;
    MenuEntry *chosen_ = nullptr;
};

}  // namespace

// The object does nothing useful until init has succeeded, and it is init, not this call, that
// makes it the one the callbacks use.
Backend *makeGtk() { return new Gtk(); }

GdkPixbuf *gtkIcon(Handle icon) { return self ? self->iconPixbuf(icon) : nullptr; }

}  // namespace ui
