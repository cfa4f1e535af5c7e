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
