// GTK for the web windows: initialised once by the first thread that asks,
// which becomes their interface thread (it owns the default main context
// while it runs a loop).
#pragma once

#include <functional>

#include "gtk_api.h"

namespace ui {

// False when there is no display.
bool startGtk(const GtkApi &gtk);

// Runs the call on the interface's thread: at once when called there,
// otherwise queued on the default main context, to run when that thread's
// loop turns (GTK started). The caller does not wait, so it cannot deadlock
// with a loop.
void onInterfaceThread(std::function<void()> call);

}  // namespace ui
