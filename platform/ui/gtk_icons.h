// The icons the GTK back end made (Widget.loadIcon), for the other GTK
// windows of the process.
#pragma once

#include "gtk_api.h"
#include "ui.h"

namespace ui {

// Null for an id that names no icon of the GTK back end. On the GTK thread.
GdkPixbuf *gtkIcon(Handle icon);

}  // namespace ui
