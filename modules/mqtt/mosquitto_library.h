// The libmosquitto functions the MQTT class calls, looked up when a client
// first opens (see platform/library/on_demand.h): an agent without a broker
// maps neither libmosquitto nor the libssl it brings.
#pragma once

#include <mosquitto.h>

#include "platform/library/on_demand.h"

namespace mqtt_module {

#define MOSQUITTO_LIBRARY_FUNCTIONS(F)                                                                             \
    F(mosquitto_lib_init) F(mosquitto_new) F(mosquitto_destroy) F(mosquitto_connect) F(mosquitto_disconnect)      \
    F(mosquitto_loop) F(mosquitto_socket) F(mosquitto_message_callback_set) F(mosquitto_will_set)                 \
    F(mosquitto_tls_set) F(mosquitto_tls_opts_set) F(mosquitto_tls_insecure_set) F(mosquitto_subscribe)           \
    F(mosquitto_unsubscribe) F(mosquitto_publish) F(mosquitto_strerror)

struct MosquittoLibrary {
    MOSQUITTO_LIBRARY_FUNCTIONS(LIBRARY_FUNCTION_SLOT)
};

// Every function, found and the library started at the first call; null
// when libmosquitto or one of them is missing, and then for good.
const MosquittoLibrary *mosquittoLibrary();

}  // namespace mqtt_module
