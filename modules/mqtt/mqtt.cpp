// The MQTT class: one broker client on libmosquitto, without the library's
// network thread. The script drives the network with loop(); messages that
// arrive during it are handed to MQTT.onMessage as objects built through
// the host API, never as source text.
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <vector>

#include "host/binding.h"
#include "host/builtin.h"
#include "mosquitto_library.h"

namespace {

const HostApi *api;

struct Received {
    int mid;
    std::string topic;
    std::string payload;
};

// A message's payload is copied into the engine whole: a larger one than
// this share of the heap's budget would fail there, or starve the rest.
const size_t kBudgetShare = 4;

struct Refused {
    std::string topic;
    size_t length = 0;
};

struct MqttRecord {
    mosquitto *client = nullptr;
    std::string id;
    // The largest payload delivered (the open's maxPacketSize, or the share of the budget).
    size_t maxPayload = 0;
    // Every library call of the record is made holding it.
    std::mutex mutex;
    // Filled by the library's callback inside loop(), emptied by loop().
    std::vector<Received> inbox;
    std::vector<Refused> refused;
};

MqttRecord *recordOf(HostContext *cx, HostValue self) {
    return static_cast<MqttRecord *>(api->JS_GetPrivate(cx, self));
}

int fail(HostContext *cx, const char *message) {
    api->JS_ReportError(cx, "%s", message);
    return 0;
}

const char kNoLibrary[] = "libmosquitto cannot be opened";

// Only where a client exists, which mqtt_open made through the library.
const mqtt_module::MosquittoLibrary &libmosquitto() { return *mqtt_module::mosquittoLibrary(); }

// A descriptor field as bytes; absent (or undefined) gives def.
std::string textField(HostContext *cx, HostValue obj, const char *name, const char *def) {
    HostValue v = api->readProperty(cx, obj, name);
    return host::isUndefined(cx, v) ? std::string(def) : host::bytesOf(cx, v);
}

// An optional descriptor text as UTF-8 (paths, names); absent stays absent,
// so that the library takes its default.
struct OptionalText {
    bool present = false;  // before text, which sets it
    std::string text;
    OptionalText(HostContext *cx, HostValue obj, const char *name) : text(host::utf8Property(cx, obj, name, &present)) {}
    const char *get() const { return present ? text.c_str() : nullptr; }
};

int intField(HostContext *cx, HostValue obj, const char *name, double def) {
    return host::toInt32(api->readNumberProperty(cx, obj, name, def));
}

void dropClient(MqttRecord &record) {
    if (!record.client) return;
    libmosquitto().mosquitto_disconnect(record.client);
    libmosquitto().mosquitto_destroy(record.client);
    record.client = nullptr;
}

// The library gives no payload for an empty message: such messages are
// dropped. One over the record's limit is refused before it is copied.
void onLibraryMessage(mosquitto *, void *user, const mosquitto_message *message) {
    if (!message->payload || message->payloadlen <= 0) return;
    MqttRecord &record = *static_cast<MqttRecord *>(user);
    std::string topic = message->topic ? message->topic : "";
    size_t whole = static_cast<size_t>(message->payloadlen);
    if (whole > record.maxPayload) {
        record.refused.push_back(Refused{topic, whole});
        return;
    }
    const char *payload = static_cast<const char *>(message->payload);
    record.inbox.push_back(Received{message->mid, topic, std::string(payload, strnlen(payload, whole))});
}

// An encrypted key never prompts on the terminal: no password is known.
int noPassword(char *, int, int, void *) { return 0; }

void deliver(HostContext *cx, const MqttRecord &record, const std::vector<Received> &messages) {
    HostValue mqtt = api->readProperty(cx, api->JS_GetGlobalObject(cx), "MQTT");
    for (const Received &m : messages) {
        HostValue message = api->createObject(cx, HOST_NO_VALUE);
        host::defineField(cx, message, "type", api->makeNumber(cx, 2));
        host::defineField(cx, message, "id", api->makeStringN(cx, record.id.data(), record.id.size()));
        host::defineField(cx, message, "mid", api->makeNumber(cx, m.mid));
        host::defineField(cx, message, "topic", api->makeStringN(cx, m.topic.data(), m.topic.size()));
        host::defineField(cx, message, "payload", api->makeStringN(cx, m.payload.data(), m.payload.size()));
        host::callMethod(cx, mqtt, "onMessage", message);
    }
}

// --- open --------------------------------------------------------------------

int reportLibraryError(HostContext *cx, const char *step, int rc) {
    api->JS_ReportError(cx, "MQTT.open.%s:%d:%s", step, rc, libmosquitto().mosquitto_strerror(rc));
    return 0;
}

int configureTls(HostContext *cx, mosquitto *client, HostValue tls) {
    OptionalText caFile(cx, tls, "caFile"), caPath(cx, tls, "caPath"), certFile(cx, tls, "certFile"),
        keyFile(cx, tls, "keyFile"), tlsVersion(cx, tls, "tlsVersion"), ciphers(cx, tls, "ciphers");
    const mqtt_module::MosquittoLibrary &library = libmosquitto();
    int rc = library.mosquitto_tls_set(client, caFile.get(), caPath.get(), certFile.get(), keyFile.get(), noPassword);
    if (rc != MOSQ_ERR_SUCCESS) return reportLibraryError(cx, "mosquitto_tls_set", rc);
    rc = library.mosquitto_tls_opts_set(client, intField(cx, tls, "certReqs", 1), tlsVersion.get(), ciphers.get());
    if (rc != MOSQ_ERR_SUCCESS) return reportLibraryError(cx, "mosquitto_tls_opts_set", rc);
    rc = library.mosquitto_tls_insecure_set(client, !intField(cx, tls, "checkHostname", 1));
    if (rc != MOSQ_ERR_SUCCESS) return reportLibraryError(cx, "mosquitto_tls_insecure_set", rc);
    return 1;
}

void setWill(HostContext *cx, mosquitto *client, HostValue will) {
    std::string topic = textField(cx, will, "topic", "");
    std::string payload = textField(cx, will, "payload", "");
    libmosquitto().mosquitto_will_set(client, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                                      intField(cx, will, "qos", 0), true);
}

// The library leaves its socket inheritable: children must not keep the
// broker connection open.
void closeOnExec(mosquitto *client) {
    int fd = libmosquitto().mosquitto_socket(client);
    if (fd >= 0) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

// mqtt.open(params)
int mqtt_open(HostContext *cx, HostValue self, int, const HostValue *argv, HostValue *) {
    MqttRecord *record = recordOf(cx, self);
    if (!record) return fail(cx, "MQTT.open: MQTT not initialized");
    if (!mqtt_module::mosquittoLibrary()) {
        api->JS_ReportError(cx, "MQTT.open: %s", kNoLibrary);
        return 0;
    }
    HostValue params = argv[0];
    std::string id = textField(cx, params, "id", "");
    bool hostGiven = false;
    std::string host = host::utf8Property(cx, params, "host", &hostGiven);
    if (!hostGiven) host = "localhost";
    int keepAlive = intField(cx, params, "keepAlive", 10);
    double maxPacketSize = api->readNumberProperty(cx, params, "maxPacketSize", 0);
    size_t maxPayload = maxPacketSize >= 1 && maxPacketSize < host::heapBudget() / kBudgetShare
                            ? static_cast<size_t>(maxPacketSize)
                            : host::heapBudget() / kBudgetShare;
    HostValue tls = api->readProperty(cx, params, "tls");
    HostValue will = api->readProperty(cx, params, "will");
    bool withTls = !host::isUndefined(cx, tls);
    {
        // A second open replaces the client: the first one is not leaked.
        std::lock_guard<std::mutex> hold(record->mutex);
        dropClient(*record);
        record->id = id;
        record->maxPayload = maxPayload;
        record->client = libmosquitto().mosquitto_new(id.c_str(), true, record);
    }
    if (!record->client) return fail(cx, "MQTT.open.mosquitto_new: Out of memory");
    libmosquitto().mosquitto_message_callback_set(record->client, onLibraryMessage);
    if (withTls && !configureTls(cx, record->client, tls)) return 0;
    int port = intField(cx, params, "port", withTls ? 8883 : 1883);
    if (!host::isUndefined(cx, will)) setWill(cx, record->client, will);

    int rc;
    {
        HostUnlocked unlocked(api, cx);
        std::lock_guard<std::mutex> hold(record->mutex);
        rc = libmosquitto().mosquitto_connect(record->client, host.c_str(), port, keepAlive);
        if (rc == MOSQ_ERR_SUCCESS) closeOnExec(record->client);
    }
    if (rc != MOSQ_ERR_SUCCESS) return reportLibraryError(cx, "mosquitto_connect", rc);

    host::defineReadOnly(cx, self, "id", api->makeStringN(cx, id.data(), id.size()));
    host::defineReadOnly(cx, self, "host", host::makeUtf8(cx, host));
    host::defineReadOnly(cx, self, "port", api->makeNumber(cx, port));
    host::defineReadOnly(cx, self, "keepAlive", api->makeNumber(cx, keepAlive));
    return 1;
}

// --- the other methods ---------------------------------------------------------

// mqtt.close()
int mqtt_close(HostContext *cx, HostValue self, int, const HostValue *, HostValue *) {
    MqttRecord *record = recordOf(cx, self);
    if (!record) return 1;
    HostUnlocked unlocked(api, cx);
    std::lock_guard<std::mutex> hold(record->mutex);
    dropClient(*record);
    return 1;
}

int loopOnce(MqttRecord &record, int timeout, std::vector<Received> &received, std::vector<Refused> &refused) {
    std::lock_guard<std::mutex> hold(record.mutex);
    int rc = record.client ? libmosquitto().mosquitto_loop(record.client, timeout, 1) : MOSQ_ERR_NO_CONN;
    received.swap(record.inbox);
    refused.swap(record.refused);
    return rc;
}

// A loop that may wait leaves the engine to the other threads meanwhile.
int loopUnlocked(HostContext *cx, MqttRecord &record, int timeout, std::vector<Received> &received,
                 std::vector<Refused> &refused) {
    HostUnlocked unlocked(api, cx);
    return loopOnce(record, timeout, received, refused);
}

// mqtt.loop(params) -> the library's result code; messages are delivered
// to MQTT.onMessage on this thread before it returns. A message over the
// limit is not delivered: the call reports it once the others are.
int mqtt_loop(HostContext *cx, HostValue self, int, const HostValue *argv, HostValue *rval) {
    MqttRecord *record = recordOf(cx, self);
    if (!record || !record->client) return fail(cx, "MQTT.loop: mosquitto not initialized");
    int timeout = intField(cx, argv[0], "timeout", -1);
    std::vector<Received> received;
    std::vector<Refused> refused;
    int rc = timeout != 0 ? loopUnlocked(cx, *record, timeout, received, refused)
                          : loopOnce(*record, timeout, received, refused);
    deliver(cx, *record, received);
    if (!refused.empty()) {
        api->JS_ReportError(cx, "MQTT.loop: a message of %zu bytes on '%s' is larger than the limit of %zu bytes: dropped",
                            refused.front().length, refused.front().topic.c_str(), record->maxPayload);
        return 0;
    }
    *rval = api->makeNumber(cx, rc);
    return 1;
}

// mqtt.getErrorMsg(errorCode) -> text; the library has none for its own
// keep-alive time-out, which a lost broker gives.
int mqtt_getErrorMsg(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    const mqtt_module::MosquittoLibrary *library = mqtt_module::mosquittoLibrary();
    int rc = host::toInt32(api->valueToNumber(cx, argv[0]));
    const char *text = !library                  ? kNoLibrary
                       : rc == MOSQ_ERR_KEEPALIVE ? "Keepalive timeout."
                                                  : library->mosquitto_strerror(rc);
    *rval = api->makeString(cx, text, nullptr);
    return 1;
}

enum class Call { kSubscribe, kUnsubscribe, kPublish };

// The library call of subscribe, unsubscribe and publish, made with the
// engine request left and the record's mutex held.
int callLibrary(HostContext *cx, MqttRecord &record, Call call, HostValue params) {
    std::string topic = textField(cx, params, "topic", call == Call::kPublish ? "" : "#");
    std::string payload = call == Call::kPublish ? textField(cx, params, "payload", "") : std::string();
    int qos = call == Call::kUnsubscribe ? 0 : intField(cx, params, "qos", 0);
    bool retain = call == Call::kPublish && api->readNumberProperty(cx, params, "retain", 0) != 0;
    HostUnlocked unlocked(api, cx);
    std::lock_guard<std::mutex> hold(record.mutex);
    // The library's own answer for a missing client.
    if (!record.client) return MOSQ_ERR_INVAL;
    const mqtt_module::MosquittoLibrary &library = libmosquitto();
    if (call == Call::kSubscribe) return library.mosquitto_subscribe(record.client, nullptr, topic.c_str(), qos);
    if (call == Call::kUnsubscribe) return library.mosquitto_unsubscribe(record.client, nullptr, topic.c_str());
    return library.mosquitto_publish(record.client, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                     payload.data(), qos, retain);
}

// mqtt.subscribe(params) -> the library's result code
int mqtt_subscribe(HostContext *cx, HostValue self, int, const HostValue *argv, HostValue *rval) {
    MqttRecord *record = recordOf(cx, self);
    if (!record || !record->client) return fail(cx, "MQTT.subscribe: mosquitto not initialized");
    *rval = api->makeNumber(cx, callLibrary(cx, *record, Call::kSubscribe, argv[0]));
    return 1;
}

// mqtt.unsubscribe(params) -> the library's result code
int mqtt_unsubscribe(HostContext *cx, HostValue self, int, const HostValue *argv, HostValue *rval) {
    MqttRecord *record = recordOf(cx, self);
    if (!record || !record->client) return fail(cx, "MQTT.unsubscribe: mosquitto not initialized");
    *rval = api->makeNumber(cx, callLibrary(cx, *record, Call::kUnsubscribe, argv[0]));
    return 1;
}

// mqtt.publish(params) -> the library's result code (3 on a client never opened)
int mqtt_publish(HostContext *cx, HostValue self, int, const HostValue *argv, HostValue *rval) {
    MqttRecord *record = recordOf(cx, self);
    if (!record) return fail(cx, "MQTT.publish: mosquitto not initialized");
    *rval = api->makeNumber(cx, callLibrary(cx, *record, Call::kPublish, argv[0]));
    return 1;
}

// --- the class -------------------------------------------------------------------

// new MQTT()
int mqtt_construct(HostContext *cx, HostValue self, int, const HostValue *, HostValue *) {
    MqttRecord *record = new MqttRecord();
    if (!api->JS_SetPrivate(cx, self, record)) delete record;
    return 1;
}

void mqtt_finalize(HostContext *cx, HostValue self) {
    MqttRecord *record = recordOf(cx, self);
    if (!record) return;
    api->JS_SetPrivate(cx, self, nullptr);
    {
        std::lock_guard<std::mutex> hold(record->mutex);
        dropClient(*record);
    }
    delete record;
}

const HostFunctionSpec kMqttMethods[] = {
    {"open", mqtt_open, 1, 1, "MQTT.open(<params>)"},
    {"close", mqtt_close, 0, 0, nullptr},
    {"loop", mqtt_loop, 0, 1, "MQTT.loop(<params>)"},
    {"getErrorMsg", mqtt_getErrorMsg, 1, 1, "MQTT.getErrorMsg(<errorCode>)"},
    {"subscribe", mqtt_subscribe, 1, 1, "MQTT.subscribe(<param>)"},
    {"unsubscribe", mqtt_unsubscribe, 1, 1, "MQTT.unsubscribe(<param>)"},
    {"publish", mqtt_publish, 0, 1, "MQTT.publish(<params>)"},
    {nullptr, nullptr, 0, 0, nullptr},
};

}  // namespace

void registerMQTT(HostContext *cx, const HostApi *hostApi) {
    api = hostApi;
    api->defineClass(cx, "MQTT", mqtt_construct, 0, nullptr, kMqttMethods, nullptr, nullptr, mqtt_finalize);
}
