// GTK for the whole process: initialised once, by the first thread that
// asks (the Widget back end or a web window), which becomes the GTK thread.
// Every GTK call runs there: other threads hand their calls to it through
// the default main context, which only the GTK thread turns.
#pragma once

#include <functional>

#include "gtk_api.h"

namespace ui {

// False when there is no display.
bool startGtk(const GtkApi &gtk);

bool onGtkThread();

// Runs the call on the GTK thread: at once when called there, otherwise
// queued to run when that thread's loop turns. postToGtk does not wait (it
// cannot deadlock with a loop that is not running); runOnGtk waits until the
// call has run. Before GTK started there is nowhere to run it: dropped.
void postToGtk(std::function<void()> call);
void runOnGtk(const std::function<void()> &call);

}  // namespace ui
