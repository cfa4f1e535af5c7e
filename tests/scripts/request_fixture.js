// Shared by the request API tests: the handler as the server loads it, over
// fresh settings, acquisition, protection and device modules with a
// scripted device, and asked as a local client asks.
include('tests/device_helpers.js');
include('scripts/libs/http_server.js');

var ReqTest = {
    SCRIPT: 'scripts/ws/request.js',
    LOCAL: { Host: '127.0.0.1:4679' },
    handler: null,

    // Every module afresh; the scripted device DevTest.UID is listed with its
    // descriptor built from its status (DevTest.describe's changes).
    fresh: function (name, status, extra) {
        DevTest.fresh(name);
        Modules.export('Settings');
        Modules.load('Protection', 'scripts/modules/protection.js');
        DevTest.describe(status, extra);
        delete global.startup;
        ReqTest.handler = System.evaluate(ReqTest.SCRIPT, Logger.parseFile(File.get(ReqTest.SCRIPT)));
    },

    // The handler's response to a body (a command object or a text) with
    // the given header lines (a local client's Host when none are given).
    // The uid the kernel gives for the asking connection.
    peerUid: 0,

    respond: function (body, headers) {
        var request = merge(headers || ReqTest.LOCAL, { content: typeof body == 'string' ? body : JSON.stringify(body) });
        Object.defineProperty(request, 'socket', { value: { getPeerUid: function () { return ReqTest.peerUid; } } });
        var response = { status: 200, type: 'json', header: {} };
        var result = ReqTest.settle(ReqTest.handler(request, response));
        if (typeof result == 'string') result = { content: result };
        return { status: result.status || response.status, type: result.type, content: result.content, header: response.header };
    },

    // A deferred answer waited for on this thread, as the server would.
    settle: function (result) {
        while (result instanceof HttpServer.Deferred) {
            if (result.job) {
                result = result.job();
                continue;
            }
            var answer = result.check(new Date().getTime() >= result.until);
            if (answer === undefined) System.sleep(10);
            else result = answer;
        }
        return result;
    },

    ask: function (command, headers) {
        return ReqTest.respond(command, headers).content;
    },

    setting: function (path) {
        return Modules.get('Settings').get(path);
    },

    userLayer: function (path) {
        return Store.get('settings/config/' + path);
    },

    // Milliseconds that body takes, with its result.
    timed: function (body) {
        var began = new Date().getTime();
        var result = body();
        return { ms: new Date().getTime() - began, result: result };
    }
};
