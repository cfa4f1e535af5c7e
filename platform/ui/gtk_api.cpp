#include "gtk_api.h"

#include "platform/library/on_demand.h"

namespace ui {

// GLib, GObject and GDK come with GTK: looking them up through GTK's
// handle finds them among its dependencies.
bool loadGtkApi(GtkApi *api) {
    bool all = LIBRARY_FIND_ALL(GTK_API_FUNCTIONS, library::OnDemand::gtk, *api);
    api->hasNotify = LIBRARY_FIND_ALL(NOTIFY_API_FUNCTIONS, library::OnDemand::notify, *api);
    return all;
}

}  // namespace ui
