/*
 * Maps each OnDemand value to a table row and opens that row's library once, keeping the handle,
 * or the null of a failed attempt, for later calls.
 */
#include "on_demand.h"

#include <mutex>

namespace library {

namespace {

struct Entry {
    const char *soname;
    std::once_flag opened;
    void *handle;
};

// Rows must follow the enumerators' order, since entryOf uses the value as index: png is 7 and
// picks libpng16.
Entry kTable[] = {
    {"libgtk-3.so.0", {}, nullptr},
    {"libgdk-3.so.0", {}, nullptr},
    {"libgdk_pixbuf-2.0.so.0", {}, nullptr},
    {"libwebkit2gtk-4.1.so.0", {}, nullptr},
    {"libjavascriptcoregtk-4.1.so.0", {}, nullptr},
    {"libnotify.so.4", {}, nullptr},
    {"libpangocairo-1.0.so.0", {}, nullptr},
    {"libpng16.so.16", {}, nullptr},
    {"libssl.so.3", {}, nullptr},
    {"libmosquitto.so.1", {}, nullptr},
};

Entry &entryOf(OnDemand library) { return kTable[static_cast<int>(library)]; }

}  // namespace

const char *sonameOf(OnDemand library) { return entryOf(library).soname; }

void *onDemand(OnDemand library) {
    Entry &entry = entryOf(library);
    // Threads that arrive during the first open wait here, so none reads handle half set.
    std::call_once(entry.opened, [&entry] { entry.handle = open(entry.soname); });
    return entry.handle;
}

}  // namespace library
