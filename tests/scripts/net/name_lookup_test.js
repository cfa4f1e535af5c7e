// Name lookups that get no answer (tests/process/name_lookup_test.sh gives
// the resolver a DNS server that never replies).
include('tests/foundation.js');
include('scripts/libs/http_client.js');

function timed(body) {
    var start = new Date().getTime(), result = body();
    return { result: result, ms: new Date().getTime() - start };
}

test('connect with a time limit, and the HTTP client, end an unanswered name lookup in time', function () {
    var socket = new Socket('tcp');
    var connect = timed(function () {
        try {
            socket.connect('card.lookup.test', 80, 2);
        } catch (e) {
            return e.message;
        }
        return 'connected';
    });
    assertEqual(connect.result, "Socket.connect: Can't get host by name on 'card.lookup.test'");
    assertTrue(connect.ms >= 1900 && connect.ms < 4000, 'connect ended after ' + connect.ms + ' ms');
    var get = timed(function () { return new HttpClient({ host: 'card.lookup.test', timeout: 2 }).get('/identification'); });
    assertEqual(get.result.status, '503');
    assertTrue(get.ms >= 1900 && get.ms < 4000, 'the request ended after ' + get.ms + ' ms');
});

function threadCount() {
    var status = System.exec('/bin/cat /proc/' + System.getPID() + '/status', '', 1).stdout;
    return Number(/Threads:\s*(\d+)/.exec(String(status))[1]);
}

test('getHostInfos with a time limit ends an unanswered reverse lookup in time', function () {
    var infos = timed(function () { return Socket.getHostInfos('10.77.0.9', 1); });
    assertEqual(JSON.stringify(infos.result), '{"ip":"10.77.0.9"}', 'no name');
    assertTrue(infos.ms >= 900 && infos.ms < 2500, 'the lookup ended after ' + infos.ms + ' ms');
});

test('abandoned lookups hold a few threads, however many were asked', function () {
    var before = threadCount(), slowest = 0;
    for (var i = 0; i < 20; i++) {
        var socket = new Socket('tcp');
        var connect = timed(function () {
            try {
                socket.connect('card' + i + '.lookup.test', 80, 0.25);
            } catch (e) {
                return e.message;
            }
        });
        assertEqual(connect.result, "Socket.connect: Can't get host by name on 'card" + i + ".lookup.test'");
        slowest = Math.max(slowest, connect.ms);
    }
    assertTrue(slowest < 1500, 'a lookup took ' + slowest + ' ms');
    var added = threadCount() - before;
    assertTrue(added <= 4, added + ' threads are left waiting on the resolver');
});
