// The script side of the MQTT class: a registry of clients, one queue of
// received messages and a dispatch loop on a pool thread that drives every
// client's network and hands messages to their handlers in arrival order.
include('scripts/libs/core/thread.js');

(function () {
    if (typeof MQTT != 'function') return;

    MQTT.clients = {};
    MQTT.messageList = [];
    MQTT.messageListMutex = new Mutex();
    MQTT.isRunning = false;
    MQTT.errorCode = {
        MOSQ_ERR_CONN_PENDING: -1, MOSQ_ERR_SUCCESS: 0, MOSQ_ERR_NOMEM: 1, MOSQ_ERR_PROTOCOL: 2,
        MOSQ_ERR_INVAL: 3, MOSQ_ERR_NO_CONN: 4, MOSQ_ERR_CONN_REFUSED: 5, MOSQ_ERR_NOT_FOUND: 6,
        MOSQ_ERR_CONN_LOST: 7, MOSQ_ERR_TLS: 8, MOSQ_ERR_PAYLOAD_SIZE: 9, MOSQ_ERR_NOT_SUPPORTED: 10,
        MOSQ_ERR_AUTH: 11, MOSQ_ERR_ACL_DENIED: 12, MOSQ_ERR_UNKNOWN: 13, MOSQ_ERR_ERRNO: 14,
        MOSQ_ERR_EAI: 15, MOSQ_ERR_PROXY: 16, MOSQ_ERR_KEEPALIVE: 19
    };

    MQTT.create = function (params) {
        if (params.id === undefined) params.id = getUniqueID('MQTT');
        var client = new MQTT();
        client.open(params);
        if (typeof params.onMessage != 'function') {
            // Not kept, so not left connected either.
            client.close();
            throw 'Missing onMessage property to handle messages';
        }
        client.onMessage = params.onMessage;
        MQTT.clients[client.id] = client;
        return client;
    };

    MQTT['delete'] = function (client) {
        if (hasOwn(MQTT.clients, client.id) && MQTT.clients[client.id] === client) {
            delete MQTT.clients[client.id];
            client.close();
        }
    };

    MQTT.start = function () {
        if (MQTT.isRunning) return;
        MQTT.clients = {};
        MQTT.messageList = [];
        MQTT.isRunning = true;
        ThreadPool.run(function () { MQTT.runMessageLoop(); });
    };

    MQTT.stop = function () {
        if (!MQTT.isRunning) return;
        MQTT.isRunning = false;
        System.sleep(1000);
        for (var id in MQTT.clients) {
            if (hasOwn(MQTT.clients, id)) MQTT.clients[id].close();
        }
        MQTT.clients = {};
        MQTT.messageList = [];
    };

    // Called by loop() for each message received.
    MQTT.onMessage = function (message) {
        try {
            MQTT.messageListMutex.lock();
            try {
                MQTT.messageList.push(message);
            } finally {
                MQTT.messageListMutex.unlock();
            }
        } catch (e) {
            $log('MQTT', 'Error: Exception while calling callback on message {message:2}: {e:2}', { message: message, e: e });
        }
    };

    // One pass over the clients: a change of a client's loop result to an
    // error is reported to its handler once.
    MQTT.pollClients = function () {
        for (var id in MQTT.clients) {
            if (!hasOwn(MQTT.clients, id)) continue;
            var client = MQTT.clients[id];
            try {
                var code = client.loop({ timeout: 0 });
                // After a lost connection the library answers "not connected":
                // the same failure, already reported.
                var sameFailure = code == MQTT.errorCode.MOSQ_ERR_NO_CONN && client.state;
                if (code != 0 && code != client.state && !sameFailure) {
                    var text = S('{code: {0}, message: "{1}"}', code, client.getErrorMsg(code));
                    client.error = text;
                    client.onMessage({ topic: 'connection/error', payload: text });
                }
                client.state = code;
            } catch (e) {
                $log('MQTT', 'Error: Exception when reading MQTT loop: {e:2}', { e: e });
                client.error = e;
            }
        }
    };

    // Takes the whole queue; false when it was empty.
    MQTT.dispatchMessages = function () {
        MQTT.messageListMutex.lock();
        var messages = MQTT.messageList;
        if (messages.length) MQTT.messageList = [];
        MQTT.messageListMutex.unlock();
        if (!messages.length) return false;
        for (var i = 0; i < messages.length; i++) {
            var message = messages[i];
            var client = message.id !== undefined && hasOwn(MQTT.clients, message.id) ? MQTT.clients[message.id] : null;
            if (!client) continue;
            try {
                client.onMessage(message);
            } catch (e) {
                $log('MQTT', 'Error: Unable to read message {message:1}: {e:2}', { message: message, e: e });
                client.error = e;
            }
        }
        return true;
    };

    MQTT.runMessageLoop = function () {
        while (MQTT.isRunning) {
            MQTT.pollClients();
            if (!MQTT.dispatchMessages()) System.sleep(10);
        }
    };
})();
