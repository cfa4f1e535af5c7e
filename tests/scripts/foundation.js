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
