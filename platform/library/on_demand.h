// The desktop libraries (GTK, WebKitGTK, libnotify, pango and cairo) are
// never linked: only the roles with windows need them, and the agent must
// never map them. Nor are libpng, which only the roles that draw images
// need, and libssl and libmosquitto, which only a setting that asks for TLS
// or a broker needs. Each is opened on first use by its soname from the system
// folders alone (see library.h), once for the process whichever thread asks
// first.
#pragma once

#include "library.h"

namespace library {

enum class OnDemand { gtk, gdk, gdkPixbuf, webkit, javascriptCore, notify, pangoCairo, png, ssl, mosquitto };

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

// A table's slot for the function of that name, for a list macro (see
// LIBRARY_FIND_ALL): LIST(LIBRARY_FUNCTION_SLOT) declares every slot.
#define LIBRARY_FUNCTION_SLOT(name) decltype(&::name) name = nullptr;

// One function of a table, into its slot: false when it is missing.
template <typename Function>
bool findFunction(OnDemand library, const char *name, Function *slot) {
    *slot = onDemandFunction<Function>(library, name);
    return *slot != nullptr;
}

// Every function LIST names (LIST(F) gives F(name) for each), looked up in
// the on-demand library `from`, each into the member of `into` that bears
// its name: true when all were found.
#define LIBRARY_FIND_ALL(LIST, from, into)             \
    [&] {                                              \
        const ::library::OnDemand fromLibrary_ = from; \
        auto &intoTable_ = into;                       \
        bool all_ = true;                              \
        LIST(LIBRARY_FIND_ONE_)                        \
        return all_;                                   \
    }()
#define LIBRARY_FIND_ONE_(name) all_ = ::library::findFunction(fromLibrary_, #name, &intoTable_.name) && all_;

}  // namespace library
