#include "gtk_api.h"

#include "platform/library/on_demand.h"

namespace ui {

namespace {

// GLib, GObject and GDK come with GTK: looking them up through GTK's
// handle finds them among its dependencies.
template <typename Function>
bool find(library::OnDemand from, const char *name, Function *slot) {
    *slot = library::onDemandFunction<Function>(from, name);
    return *slot != nullptr;
}

}  // namespace

bool loadGtkApi(GtkApi *api) {
    bool all = true;
#define GTK_API_FIND(name) all = find(library::OnDemand::gtk, #name, &api->name) && all;
    GTK_API_FUNCTIONS(GTK_API_FIND)
#undef GTK_API_FIND
    bool notify = true;
#define NOTIFY_API_FIND(name) notify = find(library::OnDemand::notify, #name, &api->name) && notify;
    NOTIFY_API_FUNCTIONS(NOTIFY_API_FIND)
#undef NOTIFY_API_FIND
    api->hasNotify = notify;
    return all;
}

}  // namespace ui
