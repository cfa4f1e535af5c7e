// The GTK, GDK, GLib and libnotify functions the GTK back end calls, looked
// up in the libraries the load guard opens on demand (never linked). The
// headers give only the declarations.
#pragma once

#define G_DISABLE_CAST_CHECKS
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libnotify/notify.h>

#include "platform/library/on_demand.h"

// GtkStatusIcon is deprecated yet the only tray icon GTK 3 has (an XEmbed
// tray); the same goes for the few calls around it.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace ui {

#define GTK_API_FUNCTIONS(F)                                                                                          \
    F(gtk_init_check) F(gtk_window_new) F(gtk_window_set_title) F(gtk_window_set_icon) F(gtk_window_set_resizable)   \
    F(gtk_window_move) F(gtk_window_resize) F(gtk_window_present) F(gtk_window_set_transient_for) F(gtk_fixed_new)  \
    F(gtk_fixed_put) F(gtk_fixed_move) F(gtk_container_add) F(gtk_widget_show) F(gtk_widget_show_all)               \
    F(gtk_widget_hide) F(gtk_widget_destroy) F(gtk_widget_queue_draw) F(gtk_widget_set_size_request)                \
    F(gtk_widget_add_events) F(gtk_widget_override_font) F(gtk_drawing_area_new) F(gtk_entry_new)                    \
    F(gtk_entry_set_text) F(gtk_entry_get_text) F(gtk_text_view_new) F(gtk_text_view_get_buffer)                     \
    F(gtk_text_view_set_editable) F(gtk_text_buffer_set_text) F(gtk_text_buffer_get_bounds)                          \
    F(gtk_text_buffer_get_text) F(gtk_scrolled_window_new) F(gtk_menu_new) F(gtk_menu_item_new_with_label)           \
    F(gtk_separator_menu_item_new) F(gtk_menu_shell_append) F(gtk_menu_popup) F(gtk_get_current_event_time)          \
    F(gtk_bin_get_child) F(gtk_label_set_markup) F(gtk_message_dialog_new) F(gtk_dialog_run)                         \
    F(gtk_status_icon_new_from_pixbuf) F(gtk_status_icon_set_from_pixbuf) F(gtk_status_icon_set_tooltip_text)       \
    F(gtk_status_icon_set_visible) F(gtk_file_chooser_dialog_new) F(gtk_file_chooser_get_filename)                   \
    F(gtk_file_chooser_set_current_folder) F(gtk_file_chooser_set_current_name) F(gdk_pixbuf_new)                   \
    F(gdk_pixbuf_get_pixels) F(gdk_pixbuf_get_rowstride) F(g_signal_connect_data) F(g_timeout_add) F(g_idle_add)    \
    F(g_main_context_iteration) F(g_main_context_invoke) F(g_main_loop_new) F(g_main_loop_run) F(g_main_loop_quit)  \
    F(g_main_loop_unref) F(g_object_ref_sink) F(g_object_unref) F(g_free)     \
    F(g_markup_printf_escaped) F(g_signal_handler_disconnect) F(g_signal_handlers_disconnect_matched)          \
    F(g_idle_add_full) F(gtk_window_set_default_size)                                                                \
    F(gtk_window_set_geometry_hints) F(gtk_widget_realize) F(gtk_widget_get_window) F(gdk_x11_window_get_xid)       \
    F(gtk_window_set_gravity) F(gtk_text_view_set_wrap_mode) F(gtk_scrolled_window_set_policy)                     \
    F(gtk_scrolled_window_set_shadow_type)

#define NOTIFY_API_FUNCTIONS(F)                                                                                     \
    F(notify_init) F(notify_notification_new) F(notify_notification_update) F(notify_notification_show)              \
    F(notify_notification_add_action) F(notify_notification_clear_actions) F(notify_notification_set_timeout)        \
    F(notify_notification_set_image_from_pixbuf) F(notify_notification_close)

struct GtkApi {
    GTK_API_FUNCTIONS(LIBRARY_FUNCTION_SLOT)
    NOTIFY_API_FUNCTIONS(LIBRARY_FUNCTION_SLOT)
    bool hasNotify = false;
};

// Every GTK function found (libnotify's are optional: no balloons without
// them); false when GTK is missing.
bool loadGtkApi(GtkApi *api);

}  // namespace ui
