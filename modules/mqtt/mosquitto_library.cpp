/*
 * Looks up the libmosquitto functions once, starts the library if all are found, and hands out one
 * shared table or null.
 */
#include "mosquitto_library.h"

#include "platform/library/on_demand.h"

namespace mqtt_module {

const MosquittoLibrary *mosquittoLibrary() {
    static MosquittoLibrary found;
    static const bool complete = [] {
        if (!LIBRARY_FIND_ALL(MOSQUITTO_LIBRARY_FUNCTIONS, library::OnDemand::mosquitto, found)) return false;
        found.mosquitto_lib_init();
        return true;
    }();
    return complete ? &found : nullptr;
}

}  // namespace mqtt_module
