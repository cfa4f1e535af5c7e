// HttpServer's script requests: a handler script loaded on first use answers, or refuses, a request.
// A part of http_server.js (see attachPart).

(function () {
    var AUTHENTICATE = '{0}: You must be authenticated to do this action: {1}.';
    var CSRF = '{0}: The CSRF token must be correctly set to do this action: {1}.';

    function postText(header) {
        return header && header.post ? HttpServer.maskPasswords(header.post).toSource().substring(0, 100) : '';
    }

    // What the refusal logs show of a request: get and post fields masked.
    function shown(header) {
        return { url: HttpServer.maskUrl(header.url), get: HttpServer.maskPasswords(header.get), post: HttpServer.maskPasswords(header.post) };
    }

    function cannotPost(header, e) {
        $log('HttpServer', 'Error: Cannot post answer for request:\nurl: {url}\nget: {get:1}\npost: {post:1}\n---\nException: {e:1}',
            merge(shown(header), { e: e }));
    }

    // Loaded on first use and again whenever its disk file is newer, once
    // per change even when two first requests arrive together.
    function loadHandler(server, header, accessItem) {
        if (!accessItem.script) return undefined;
        server.mutex.lock();
        try {
            var answer = server.getFile(header.fileName);
            if (answer.status == '200' && answer.content) {
                $log('+HttpServer', "Load script '{script}' for '{fileName}'",
                    { script: accessItem.script, fileName: header.fileName });
                var source = typeof Logger != 'undefined' ? Logger.parseFile(answer.content) : answer.content;
                accessItem.handler = System.evaluate(accessItem.script, source);
                accessItem.lastDate = answer.date;
            }
            return answer;
        } finally {
            server.mutex.unlock();
        }
    }

    function applyResult(response, result) {
        if (result instanceof HttpServer.Deferred) {
            response.content = result;
            return;
        }
        if (result === null || result === undefined || typeof result != 'object') {
            response.content = typeof result == 'string' ? result : String(result);
            return;
        }
        var fields = ['status', 'type', 'content', 'date', 'header'];
        for (var i = 0; i < fields.length; i++) if (result[fields[i]]) response[fields[i]] = result[fields[i]];
        if (result.generation !== undefined) response.generation = result.generation;
    }

    // The answer never carries the script's own text.
    function refusal(server, header, error) {
        var ex = HttpServer.exceptions, response = { status: 403, type: 'plain/text', content: ' ' };
        $log('HttpServer', '[{name}] Error: Cannot post answer for request:\nurl: {url}\nget: {get:1}\npost: {post:1}\n---\nException: {error}',
            merge(shown(header), { name: server.name, error: error }));
        if (error === ex.noSessionID || error === ex.userNotFound) {
            response.content = S(AUTHENTICATE, ex.noSessionID, header.url);
            $log('HttpServer', 'Unauthenticated http server action {url} with data {data}', { url: HttpServer.maskUrl(header.url), data: postText(header) });
        } else if (error === ex.badCSRFToken) {
            response.content = S(CSRF, ex.badCSRFToken, header.url);
            $log('HttpServer', 'Unauthorized http server action {url} with data {data}', { url: HttpServer.maskUrl(header.url), data: postText(header) });
        }
        return response;
    }

    function scriptResponse(server, header, accessItem) {
        var answer = loadHandler(server, header, accessItem);
        if (typeof accessItem.handler != 'function') return answer;
        var response = { status: 200, type: accessItem.type, header: {} };
        try {
            applyResult(response, accessItem.handler(header, response));
        } catch (e) {
            return refusal(server, header, e);
        }
        if (!response.status) response.status = 200;
        return response;
    }

    function finish(httpServer, socket, header, response) {
        try {
            if (Logger.check('+HttpServer'))
                $log('+HttpServer', 'POST {url}:{data}... ---> {status} {text}', { url: HttpServer.maskUrl(header.url),
                    data: postText(header), status: response.status, text: HttpServer.status[response.status] });
            httpServer.keepAnswer(header, response, httpServer.send(socket, response));
        } catch (e) {
            cannotPost(header, e);
        } finally {
            httpServer.close(socket);
        }
    }

    // A deferred answer: the job's result, or the waiting answer's, fills
    // the response the handler began.
    function finishLater(httpServer, socket, header, response) {
        var deferred = response.content;
        function settle(result) {
            applyResult(response, result);
            finish(httpServer, socket, header, response);
        }
        if (!deferred.job) {
            httpServer.park({ deferred: deferred, answer: settle, socket: socket });
            return;
        }
        httpServer.onPool(socket, function () {
            var result;
            try {
                result = deferred.job();
            } catch (e) {
                finish(httpServer, socket, header, refusal(httpServer, header, e));
                return;
            }
            settle(result);
        });
    }

    function postAnswer(httpServer, socket, header, accessItem) {
        var response;
        try {
            response = scriptResponse(httpServer, header, accessItem);
        } catch (e) {
            cannotPost(header, e);
            httpServer.close(socket);
            return;
        }
        if (response.content instanceof HttpServer.Deferred) finishLater(httpServer, socket, header, response);
        else finish(httpServer, socket, header, response);
    }

    return { postAnswer: postAnswer };
})
