// The desktop libraries (GTK, WebKitGTK, libnotify, pango and cairo) are
// never linked: only the roles with windows need them, and the agent must
// never map them. Each is opened on first use by its soname from the system folders alone (see
// library.h), once for the process whichever thread asks first.
#pragma once

#include "library.h"

namespace library {

enum class OnDemand { gtk, gdk, gdkPixbuf, webkit, javascriptCore, notify, pangoCairo };

// The library's soname, as the table holds it.
const char *sonameOf(OnDemand library);

// Its handle, opened at the first call; null when it is missing or not
// trusted, and then for good.
void *onDemand(OnDemand library);

// An exported function as its declared type; null when the library or the
// function is missing, so that callers fail cleanly instead of crashing.
template <typename Function>
Function onDemandFunction(OnDemand library, const char *name) {
    void *handle = onDemand(library);
    return handle ? reinterpret_cast<Function>(symbol(handle, name)) : nullptr;
}

}  // namespace library
