// A live scan across two network namespaces (tests/process/mdns_netns_test.sh
// starts the card's responder in the other one).
include('tests/foundation.js');
include('scripts/libs/modules.js');

var Mdns = File.eval('scripts/libs/mdns.js');

function scanOnce() {
    var found = [];
    Mdns.init({});
    var done = false;
    ThreadPool.run(function () {
        try {
            Mdns.run(function (ip, message) {
                var list = message.answer || [];
                for (var i = 0; i < list.length; i++) {
                    if (!(list[i].rData instanceof Array)) continue;
                    var text = list[i].rData.join(',');
                    if (/manufacturer=tavex/i.test(text) && /type=ups/i.test(text)) found.push(ip);
                }
            });
        } finally {
            done = true;
        }
    });
    System.sleep(200);
    Mdns.scan('_https._tcp.local');
    // A loaded machine may take seconds to answer; a passing run waits for the answer only.
    var answered = new Date().getTime() + 10000;
    while (!found.length && new Date().getTime() < answered) System.sleep(50);
    Mdns.stop();
    // run sees the stop when its receive (5 s time-out) returns.
    var end = new Date().getTime() + 10000;
    while (!done && new Date().getTime() < end) System.sleep(50);
    assertTrue(done, 'run ends after stop');
    return found;
}

test('the card in the other namespace answers a scan, twice on one socket family', function () {
    var first = scanOnce();
    assertEqual(first[0], envp.CARD_IP, 'the card is found: ' + first.join(','));
    // The group is joined already on the second pass.
    var second = scanOnce();
    assertEqual(second[0], envp.CARD_IP, 'found again: ' + second.join(','));
});
