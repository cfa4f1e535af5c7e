// What the application's start-up includes before any module: the script
// foundation. Test files include this first.
include('scripts/libs/codecs.js');
include('scripts/libs/json.js');
include('scripts/libs/utils.js');
include('scripts/libs/logger.js');
include('scripts/libs/core/file.js');

// Collects log lines while body runs; returns them as formatted texts.
function captureLogs(body) {
    var lines = [], original = $log;
    $log = function (module, message, params) {
        lines.push(module + '|' + S(message, params));
    };
    try {
        body();
    } finally {
        $log = original;
    }
    return lines;
}

// A loopback TCP port nobody listens on.
function freeLoopbackPort() {
    for (var port = 20000 + Math.floor(Math.random() * 20000); ; port++) {
        var probe = new Socket('tcp');
        try {
            probe.bind('127.0.0.1', port);
            probe.close();
            return port;
        } catch (e) {
            // taken: try the next one
        }
    }
}

// What a wait for a condition may take before the test gives up: far beyond
// any machine's slowness, paid only by a test that fails.
var WAIT_CEILING = 120000;

// Polls until check() holds, or limitMs (the ceiling when not given) has
// passed; check()'s last answer.
function waitFor(check, limitMs) {
    var end = new Date().getTime() + (limitMs === undefined ? WAIT_CEILING : limitMs);
    var result;
    while (!(result = check()) && new Date().getTime() < end) System.sleep(20);
    return result;
}
