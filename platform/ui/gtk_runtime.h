// GTK for the desktop windows: opened on demand, initialised once by the
// first thread that asks, which becomes the interface's thread (it owns the
// default main context while it runs a loop). Shared by every GTK window.
#pragma once

#include <functional>

namespace ui {

// False when GTK is missing or there is no display.
bool startGtk();

// Runs the call on the interface's thread: at once when called there,
// otherwise queued on the default main context, to run when that thread's
// loop turns. The caller does not wait, so it cannot deadlock with a loop.
void onInterfaceThread(std::function<void()> call);

}  // namespace ui
