// The MQTT class and its registry against a real broker that
// tests/process/mqtt_test.sh starts: plain and TLS listeners, then the
// broker is killed to see the connection error reported once.
include('tests/foundation.js');
include('scripts/libs/core/mqtt.js');

var broker = { port: Number(envp.MQTT_PORT), tlsPort: Number(envp.MQTT_TLS_PORT), ca: envp.MQTT_CA, pid: envp.MQTT_PID };

var PROBE = 'subscribed?';

// A client of the running registry that records what it receives, but for
// the probes of settle.
function recordingClient(params) {
    var got = [], client;
    params.onMessage = function (message) {
        if (message.payload === PROBE) client.settled = true;
        else got.push(message);
    };
    client = MQTT.create(params);
    client.got = got;
    return client;
}

// Subscriptions are acknowledged through the loop the registry drives. The
// broker takes the client's messages in order: its own probe on a topic it
// subscribed to comes back once that subscription holds.
function settle(client, topic) {
    assertEqual(client.publish({ topic: topic, payload: PROBE }), 0, 'probe sent');
    assertTrue(waitFor(function () { return client.settled; }), 'subscribed');
}

MQTT.start();

test('messages keep topics, ids and payload bytes, and arrive in publish order', function () {
    var id = 'sub "quoted" \\ back';
    var sub = recordingClient({ id: id, host: '127.0.0.1', port: broker.port });
    assertEqual(sub.subscribe({ topic: 't/#' }), 0);
    settle(sub, 't/probe');
    var pub = new MQTT();
    pub.open({ id: 'publisher', host: '127.0.0.1', port: broker.port });
    var topic = 't/"odd"\\name';
    assertEqual(pub.publish({ topic: topic, payload: 'A\nB' }), 0);
    assertEqual(pub.publish({ topic: 't/empty', payload: '' }), 0, 'an empty payload is sent');
    for (var i = 0; i < 20; i++) pub.publish({ topic: 't/seq', payload: 'm' + i });
    for (var k = 0; k < 50; k++) pub.loop({ timeout: 10 });
    assertTrue(waitFor(function () { return sub.got.length >= 21; }), 'messages arrive: ' + sub.got.length);
    var first = sub.got[0];
    assertEqual(first.type, 2);
    assertEqual(first.id, id, 'the client id as given');
    assertEqual(first.topic, topic, 'the topic as published');
    assertEqual(first.payload, 'A\nB', 'three characters');
    var order = [];
    for (var j = 1; j < sub.got.length; j++) {
        assertTrue(sub.got[j].topic != 't/empty', 'an empty payload gives no message');
        order.push(sub.got[j].payload);
    }
    assertEqual(order.join(','), 'm0,m1,m2,m3,m4,m5,m6,m7,m8,m9,m10,m11,m12,m13,m14,m15,m16,m17,m18,m19');
    pub.close();
    MQTT['delete'](sub);
});

test('subscribe without a topic takes "#"', function () {
    var sub = recordingClient({ id: 'all', host: '127.0.0.1', port: broker.port });
    assertEqual(sub.subscribe({}), 0);
    settle(sub, 'probe');
    var pub = new MQTT();
    pub.open({ id: 'pub-all', host: '127.0.0.1', port: broker.port });
    pub.publish({ topic: 'any/where', payload: 'x' });
    for (var k = 0; k < 20; k++) pub.loop({ timeout: 10 });
    assertTrue(waitFor(function () { return sub.got.length == 1; }), 'one message');
    assertEqual(sub.got[0].topic, 'any/where');
    pub.close();
    MQTT['delete'](sub);
});

test('misuse and failures: never opened, no handler, refused connection', function () {
    var never = new MQTT();
    assertEqual(never.publish({ topic: 'x', payload: 'y' }), 3, 'publish on a client never opened');
    assertThrows(function () { never.loop({}); }, function (e) { return e.message == 'MQTT.loop: mosquitto not initialized'; });
    assertThrows(function () { never.subscribe({}); }, function (e) { return e.message == 'MQTT.subscribe: mosquitto not initialized'; });
    assertThrows(function () { never.open(); }, function (e) { return e.message == 'Native function format error: MQTT.open(<params>)'; });
    assertThrows(function () { MQTT.create({ id: 'no-handler', host: '127.0.0.1', port: broker.port }); },
        function (e) { return e == 'Missing onMessage property to handle messages'; });
    assertTrue(!hasOwn(MQTT.clients, 'no-handler'), 'not registered');
    var closedPort = freeLoopbackPort();
    assertThrows(function () { new MQTT().open({ id: 'refused', host: '127.0.0.1', port: closedPort }); },
        function (e) { return /^MQTT\.open\.mosquitto_connect:14:/.test(e.message); });
    assertEqual(never.getErrorMsg(7), 'The connection was lost.');
});

// n bytes of the character c, built in 64 KiB parts so that little more
// than the result is held at once.
function bytesOf(c, n) {
    var part = c, parts = [];
    while (part.length < 65536) part += part;
    for (var length = 0; length < n; length += part.length) parts.push(part);
    return parts.join('').substr(0, n);
}

test('a message over the limit is refused with its size and never delivered; the ones around it arrive', function () {
    // The option's limit, with a message right at it; the engine's own (a quarter of its heap).
    var limits = [[{ maxPacketSize: 1000 }, 1001, 1000, 1000], [{}, 8388609, 8388608, 10]];
    var pub = new MQTT();
    pub.open({ id: 'pub-big', host: '127.0.0.1', port: broker.port });
    for (var i = 0; i < limits.length; i++) {
        var params = limits[i][0], over = limits[i][1], limit = limits[i][2], before = limits[i][3];
        params.id = 'limited' + i;
        params.host = '127.0.0.1';
        params.port = broker.port;
        var sub = recordingClient(params);
        sub.subscribe({ topic: 'big/#' });
        settle(sub, 'big/probe');
        pub.publish({ topic: 'big/before', payload: bytesOf('a', before) });
        pub.publish({ topic: 'big/over', payload: bytesOf('x', over) });
        pub.publish({ topic: 'big/after', payload: 'z' });
        // The publisher's own loop sends what it queued.
        assertTrue(waitFor(function () { return pub.loop({ timeout: 10 }) == 0 && sub.got.length >= 2; }), 'the others arrive');
        var seen = [];
        for (var j = 0; j < sub.got.length; j++) seen.push(sub.got[j].topic + ':' + sub.got[j].payload.length);
        assertEqual(seen.join(','), 'big/before:' + before + ',big/after:1', 'limit ' + limit);
        assertEqual(sub.error && sub.error.message, "MQTT.loop: a message of " + over + " bytes on 'big/over' is larger than the limit of " +
            limit + ' bytes: dropped', 'the refusal');
        MQTT['delete'](sub);
    }
    pub.close();
    assertEqual(MQTT.errorCode.MOSQ_ERR_KEEPALIVE, 19, 'the keep-alive time-out has its name');
    assertEqual(pub.getErrorMsg(MQTT.errorCode.MOSQ_ERR_KEEPALIVE), 'Keepalive timeout.', 'and its text');
});

test('TLS with the host name checked against the test CA', function () {
    var sub = recordingClient({ id: 'tls-sub', host: 'localhost', port: broker.tlsPort, tls: { caFile: broker.ca } });
    assertEqual(sub.port, broker.tlsPort);
    sub.subscribe({ topic: 'secure' });
    settle(sub, 'secure');
    var pub = new MQTT();
    pub.open({ id: 'tls-pub', host: 'localhost', port: broker.tlsPort, tls: { caFile: broker.ca } });
    for (var k = 0; k < 20; k++) pub.loop({ timeout: 10 });
    pub.publish({ topic: 'secure', payload: 'over TLS' });
    for (k = 0; k < 20; k++) pub.loop({ timeout: 10 });
    assertTrue(waitFor(function () { return sub.got.length == 1; }), 'delivered over TLS');
    assertEqual(sub.got[0].payload, 'over TLS');
    pub.close();
    MQTT['delete'](sub);
    var wrongName = new MQTT(), code = 0;
    try {
        wrongName.open({ id: 'tls-wrong-name', host: '127.0.0.1', port: broker.tlsPort, tls: { caFile: broker.ca } });
        for (k = 0; k < 20 && code == 0; k++) code = wrongName.loop({ timeout: 10 });
    } catch (e) {
        code = e.message;
    }
    assertTrue(code === 8 || /^MQTT\.open\.mosquitto_connect:8:/.test(code), 'a certificate for another name is refused: ' + code);
    wrongName.close();
});

test('a killed broker gives one connection error', function () {
    var sub = recordingClient({ id: 'watcher', host: '127.0.0.1', port: broker.port });
    sub.subscribe({ topic: 'nothing' });
    settle(sub, 'nothing');
    System.exec('/bin/kill ' + broker.pid, '', 1);
    assertTrue(waitFor(function () { return sub.got.length > 0; }), 'an error arrives');
    System.sleep(1000);
    var errors = [];
    for (var i = 0; i < sub.got.length; i++) if (sub.got[i].topic == 'connection/error') errors.push(sub.got[i].payload);
    assertEqual(errors.length, 1, 'reported once: ' + errors.join(' / '));
    assertEqual(errors[0], '{code: 7, message: "The connection was lost."}');
    MQTT['delete'](sub);
});
