// The agent's embedded HTTP/1.0 server: one request per connection, static
// files from a base folder (package members first, disk files otherwise)
// and request handlers written as scripts, loaded on first use.
include('scripts/libs/core/socket.js');
include('scripts/libs/core/thread.js');
include('scripts/libs/http_request.js');

function HttpServer(params) {
    params = params || {};
    this.name = getParam(params.name, 'HttpServer');
    this.alias = getParam(params.alias, '.');
    this.defaultPage = getParam(params.defaultPage, 'index.html');
    this.port = getParam(params.port, 80);
    this.fromAddress = getParam(params.fromAddress, '*');
    this.mode = getParam(params.mode, 'tcp');
    this.multiThreaded = getParam(params.multiThreaded, false);
    this.accessList = getParam(params.accessList, {});
    this.cert = params.cert;
    this.key = params.key;
    this.org = getParam(params.org, 'Tavex');
    this.orgUnit = getParam(params.orgUnit, 'Tavex CA');
    this.sslCiphers = params.sslCiphers;
    this.sslMethod = params.sslMethod;
    // Bodies past it are refused (413) before any script reads them; by
    // default the socket side's own limit.
    this.bodyLimit = params.bodyLimit;
    this.socketList = {};
    this.running = false;
    Object.defineProperty(this, 'mutex', { value: new Mutex(), enumerable: false });
    // The waiting answers and what wakes their keeper.
    Object.defineProperty(this, 'waker', { value: new Mutex(), enumerable: false });
    Object.defineProperty(this, 'waiting', { value: new HttpServer.WaitingAnswers(), enumerable: false });
    Object.defineProperty(this, 'watched', { value: {}, enumerable: false });
    Object.defineProperty(this, 'woken', { value: false, enumerable: false, writable: true });
    Object.defineProperty(this, 'storeMoved', { value: false, enumerable: false, writable: true });
    // When the keeper of the waiting answers wakes next (0 while it is awake).
    Object.defineProperty(this, 'wakeAt', { value: 0, enumerable: false, writable: true });
    $log('+HttpServer', "Create '{name}' with params: {params:1}", { name: this.name, params: params });
    if (this.mode == 'ssl') HttpServer.Certificate.ensure(this);
}

HttpServer.protocol = 'HTTP/1.0';
HttpServer.serverName = 'Tarvo Server';
HttpServer.sslMethods = { SERVER: 0x01, CLIENT: 0x02 };

HttpServer.status = {
    200: 'OK',
    301: 'Moved Permanently',
    304: 'Unmodified',
    400: 'Bad Request',
    401: 'Unauthorized',
    403: 'Forbidden',
    404: 'Not Found',
    413: 'Payload Too Large',
    500: 'Internal error',
    501: 'Not Implemented'
};

HttpServer.exceptions = {
    noSessionID: 'No sessionID cookie',
    userNotFound: 'User not found',
    badCSRFToken: 'Bad CSRF token'
};

HttpServer.FOREVER = 2147483647;

HttpServer.BIND_ATTEMPTS = 3;
HttpServer.BIND_RETRY_DELAY = 3000;
HttpServer.CLIENT_TIMEOUT = 5;
HttpServer.FILE_BLOCK = 65536;

HttpServer.mimeTypes = {
    htm: 'text/html; charset=utf-8',
    html: 'text/html; charset=utf-8',
    js: 'application/x-javascript; charset=utf-8',
    json: 'application/json',
    css: 'text/css; charset=utf-8',
    rss: 'application/rss+xml; charset=utf-8',
    xml: 'text/xml',
    gif: 'image/gif',
    ico: 'image/x-icon',
    jpg: 'image/jpeg',
    jpeg: 'image/jpeg',
    png: 'image/png',
    svg: 'image/svg+xml',
    woff: 'font/woff',
    woff2: 'font/woff2',
    wav: 'audio/wav',
    bin: 'application/octet-stream',
    exe: 'application/octet-stream'
};

HttpServer.own = function (object, key) {
    return Object.prototype.hasOwnProperty.call(object, key) ? object[key] : undefined;
};

HttpServer.getMimeType = function (type) {
    return HttpServer.own(HttpServer.mimeTypes, type) || 'text/plain; charset=utf-8';
};

// A handler script ends with this call, so that evaluating it gives the handler.
HttpServer.loadModule = function (handler) {
    return handler;
};

// --- HTTP dates (RFC 1123), which the engine neither writes nor reads ------

(function () {
    var DAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
    var MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
    var FORM = /^\s*[A-Za-z]{3},\s*(\d{1,2})\s+([A-Za-z]{3})\s+(\d{4})\s+(\d{2}):(\d{2}):(\d{2})\s+GMT\s*$/;

    function two(n) {
        return n < 10 ? '0' + n : String(n);
    }

    // "Thu, 01 Jan 1970 00:00:00 GMT"
    HttpServer.httpDate = function (ms) {
        var d = new Date(ms);
        return DAYS[d.getUTCDay()] + ', ' + two(d.getUTCDate()) + ' ' + MONTHS[d.getUTCMonth()] + ' ' +
            d.getUTCFullYear() + ' ' + two(d.getUTCHours()) + ':' + two(d.getUTCMinutes()) + ':' +
            two(d.getUTCSeconds()) + ' GMT';
    };

    // Milliseconds, or undefined for a text that is no RFC 1123 date.
    HttpServer.parseHttpDate = function (text) {
        var m = FORM.exec(String(text));
        var month = m ? MONTHS.indexOf(m[2].charAt(0).toUpperCase() + m[2].substr(1).toLowerCase()) : -1;
        if (month < 0) return undefined;
        return Date.UTC(Number(m[3]), month, Number(m[1]), Number(m[4]), Number(m[5]), Number(m[6]));
    };
})();

// --- Answers that are not ready when the handler returns -----------------------

// A handler returns HttpServer.later(job) for work that may take long (the
// job runs on a pool thread and gives the answer), or
// HttpServer.whenReady(check, limit, storePath) for an answer that waits for
// the store: check(false) is asked again at each change below storePath,
// and check(true) once limit ms have passed; its first answer other than
// undefined is sent. A waiting answer holds no thread.
HttpServer.Deferred = function (fields) {
    for (var key in fields) this[key] = fields[key];
};

HttpServer.later = function (job) {
    return new HttpServer.Deferred({ job: job });
};

HttpServer.whenReady = function (check, limit, storePath) {
    return new HttpServer.Deferred({ check: check, until: Date.now() + limit, storePath: storePath });
};

// --- Serving one connection ---------------------------------------------------

// The request as logs may show it: credentials, the body and its form
// fields masked wherever they name a password.
HttpServer.loggable = function (request) {
    if (!request) return request;
    var shown = {};
    for (var key in request) shown[key] = request[key];
    var secret = ['Authorization', 'Cookie', 'cookies'];
    for (var i = 0; i < secret.length; i++) if (HttpServer.own(request, secret[i]) !== undefined) shown[secret[i]] = SECRET_MASK;
    if (HttpServer.own(request, 'content') !== undefined) shown.content = SECRET_MASK;
    if (request.url !== undefined) shown.url = HttpServer.maskUrl(request.url);
    if (request.get) shown.get = HttpServer.maskPasswords(request.get);
    if (request.post) shown.post = HttpServer.maskPasswords(request.post);
    return shown;
};

// The URL with the values of query fields named like a secret masked.
HttpServer.maskUrl = function (url) {
    return url === undefined ? url : String(url).replace(/([?&])([^=&]*)=([^&]*)/g, function (field, lead, name) {
        return isSecretName(name) ? lead + name + '=' + SECRET_MASK : field;
    });
};

// A copy of fields in which every value named like a secret reads as asterisks.
HttpServer.maskPasswords = function (fields) {
    if (fields === null || typeof fields != 'object') return fields;
    var copy = isArray(fields) ? [] : {};
    for (var key in fields) {
        if (!Object.prototype.hasOwnProperty.call(fields, key)) continue;
        copy[key] = isSecretName(key) ? SECRET_MASK : HttpServer.maskPasswords(fields[key]);
    }
    return copy;
};

// head, body: the request as gathered off the connection.
HttpServer.treatRequest = function (httpServer, socket, head, body) {
    var header;
    try {
        header = HttpRequest.parse(head, body);
        if (!header.method) {
            httpServer.close(socket);
            return;
        }
        Object.defineProperty(header, 'socket', { value: socket, enumerable: false });
        Object.defineProperty(header, 'raw', { value: head + body, enumerable: false });
        var method = header.method.toUpperCase();
        var accessItem = HttpServer.own(httpServer.accessList, header.fileName);
        var handled = accessItem && (accessItem.script || typeof accessItem.handler == 'function');
        if (method == 'GET' && accessItem && accessItem.script) {
            httpServer.answerScript(socket, header, accessItem, accessItem.runThread);
        } else if (method == 'GET') {
            // A file may be large and its reader slow: never on the reading thread.
            httpServer.onPool(socket, function () { httpServer.answerFile(socket, header, accessItem); });
        } else if (method == 'POST' && handled) {
            httpServer.answerScript(socket, header, accessItem, false);
        } else {
            httpServer.send(socket, { status: '501', type: 'txt', content: 'Not Implemented' });
            httpServer.close(socket);
        }
    } catch (e) {
        $log('HttpServer', 'Error: {name}: Cannot treat request: {header:1}\n{error}',
            { name: httpServer.name, header: HttpServer.loggable(header), error: e });
        httpServer.close(socket);
    }
};

// Runs job on a pool thread; without a free thread the connection is closed.
HttpServer.prototype.onPool = function (socket, job) {
    if (!ThreadPool.run(job)) this.close(socket);
};

HttpServer.prototype.answerFile = function (socket, header, accessItem) {
    var since = HttpServer.parseHttpDate(HttpServer.own(header, 'If-Modified-Since'));
    var response;
    if (accessItem && since !== undefined && since === accessItem.lastDate)
        response = { status: '304', type: accessItem.type, content: ' ', date: accessItem.lastDate };
    else
        response = this.getFile(header.fileName);
    if (Logger.check('+HttpServer'))
        $log('+HttpServer', '{name}: GET {fileName} -> {status} {text}',
            { name: this.name, fileName: header.fileName, status: response.status, text: HttpServer.status[response.status] });
    try {
        this.send(socket, response);
    } finally {
        this.close(socket);
    }
};

HttpServer.prototype.answerScript = function (socket, header, accessItem, onPoolThread) {
    var server = this;
    if (onPoolThread) this.onPool(socket, function () { HttpServer.postAnswer(server, socket, header, accessItem); });
    else HttpServer.postAnswer(server, socket, header, accessItem);
};

// --- Sending ------------------------------------------------------------------

(function () {
    // Every byte, or false once the peer takes no more.
    function sendAll(socket, data) {
        for (var offset = 0; offset < data.length;) {
            var sent = socket.send(offset ? data.substr(offset) : data);
            if (sent <= 0) return false;
            offset += sent;
        }
        return true;
    }

    function sendFile(socket, file, length) {
        try {
            for (var left = length; left > 0;) {
                var block = file.read(Math.min(left, HttpServer.FILE_BLOCK));
                if (!block || !sendAll(socket, block)) return;
                left -= block.length;
            }
        } finally {
            file.close();
        }
    }

    function headerBlock(response, status) {
        var lines = [HttpServer.protocol + ' ' + status + ' ' + HttpServer.status[status],
            'Server: ' + HttpServer.serverName,
            'Date: ' + HttpServer.httpDate(Date.now()),
            'Content-Type: ' + HttpServer.getMimeType(response.type)];
        var fields = response.header || {};
        for (var name in fields) if (Object.prototype.hasOwnProperty.call(fields, name)) lines.push(S('{0}: {1}', name, fields[name]));
        lines.push('X-Frame-Options: deny', "Content-Security-Policy: frame-ancestors 'none'; connect-src 'self';");
        var length = response.file ? response.length : response.content ? String(response.content).length : 0;
        if (response.file || length > 0) {
            lines.push('Content-Length: ' + length);
            if (response.date) lines.push('Last-Modified: ' + HttpServer.httpDate(response.date));
            lines.push('Connection: close');
        }
        return lines.join('\r\n') + '\r\n\r\n';
    }

    // The bytes sent, for an answer that is no file.
    HttpServer.prototype.send = function (socket, response) {
        var status = getParam(response.status, '200');
        var head = headerBlock(response, status);
        if (response.file) {
            if (sendAll(socket, head)) sendFile(socket, response.file, response.length);
            else response.file.close();
            return;
        }
        var text = response.content ? head + String(response.content) : head;
        sendAll(socket, text);
        return text;
    };
})();

// --- Answers kept for requests that come again --------------------------------

// A handler's result may carry the store generation its answer was made
// from: a later request of the same bytes then gets the same answer from
// the listening socket, without a script, while the store stays there. The
// server's own log lines must be off, as such a request passes none of them.
HttpServer.prototype.keepAnswer = function (header, response, sent) {
    if (response.generation === undefined || header.raw === undefined || sent === undefined) return;
    if (String(response.status) != '200' || Logger.check('+HttpServer')) return;
    this.socket.keepAnswer(header.raw, sent, response.generation);
};

HttpServer.prototype.answersId = function () {
    return 'HttpServer.' + this.name + '.' + this.port + '.answers';
};

// Every change of the store drops the kept answers.
HttpServer.prototype.followStore = function () {
    if (this.mode == 'ssl' || typeof Store == 'undefined') return;
    var socket = this.socket;
    Store.watchGeneration(this.answersId(), function (generation) { socket.setAnswerGeneration(generation); });
    socket.setAnswerGeneration(Store.generation);
};

// --- The server's life --------------------------------------------------------

HttpServer.prototype.listeningSocket = function () {
    var socket = new Socket(this.mode);
    if (this.mode == 'ssl') {
        socket.cert = this.cert;
        socket.key = this.key;
        if (this.sslCiphers !== undefined) socket.sslCiphers = this.sslCiphers;
        if (this.sslMethod !== undefined) socket.sslMethod = this.sslMethod;
    }
    return socket;
};

// A failed bind closes its socket, so each attempt makes a new one.
HttpServer.prototype.bind = function () {
    for (var attempt = 1; ; attempt++) {
        var socket = this.listeningSocket();
        try {
            socket.bind(this.fromAddress, this.port);
            return socket;
        } catch (e) {
            if (attempt >= HttpServer.BIND_ATTEMPTS) return null;
            $log('HttpServer', '{name}: Retrying in 3 seconds...', this);
            System.sleep(HttpServer.BIND_RETRY_DELAY);
        }
    }
};

// Connections, plain or TLS, are accepted with their request already read
// and framed, side by side off the engine, so no client holds up another.
// What a request may take is the socket side's: past its deadline it is
// dropped unanswered; past its head or body size, or malformed, it is
// refused (431, 413 or 400).
HttpServer.prototype.nextClient = function () {
    return this.socket.acceptRequest(this.bodyLimit === undefined ? {} : { body: this.bodyLimit });
};

HttpServer.isPort = function (port) {
    return typeof port == 'number' && port % 1 === 0 && port >= 1 && port <= 65535;
};

HttpServer.prototype.run = function () {
    if (!HttpServer.isPort(this.port)) {
        $log('HttpServer', "Error: {name}: Port '{port}' is not a port number (1-65535): the server does not start.", this);
        return;
    }
    this.socket = this.bind();
    if (!this.socket) {
        $log('HttpServer', 'Error: {name}: Unable to open port {port} - Another application might be using it.', this);
        return;
    }
    $log('HttpServer', '{name}: ready on port {port}...', this);
    this.followStore();
    this.running = true;
    var server = this;
    ThreadPool.run(function () { server.keepParked(); });
    while (this.running) {
        var next;
        try {
            next = this.nextClient();
        } catch (e) {
            continue;
        }
        if (next.departed) this.departed(next.departed);
        else this.serve(next.socket, next.head, next.body);
    }
};

HttpServer.prototype.serve = function (client, head, body) {
    var server = this;
    client.setTimeout(HttpServer.CLIENT_TIMEOUT);
    this.mutex.lock();
    this.socketList[client.peer] = client;
    this.mutex.unlock();
    function treat() {
        try {
            HttpServer.treatRequest(server, client, head, body);
        } catch (e) {
            $log('HttpServer', 'Error: {name}: {error}', { name: server.name, error: e });
        }
    }
    if (this.multiThreaded) this.onPool(client, treat);
    else treat();
};

HttpServer.prototype.stop = function () {
    this.running = false;
    if (typeof Store != 'undefined') Store.unwatch(this.answersId());
    this.wake();
    $log('HttpServer', '{name}: Stopping server socket list: {socketList:2}', this);
    this.mutex.lock();
    try {
        for (var peer in this.socketList) this.socketList[peer].close();
        this.socketList = {};
    } finally {
        this.mutex.unlock();
    }
    if (this.socket) this.socket.close();
};

HttpServer.prototype.close = function (socket) {
    var peer = socket.peer;
    this.mutex.lock();
    try {
        if (peer !== undefined) delete this.socketList[peer];
    } finally {
        this.mutex.unlock();
    }
    socket.close();
};

// Its parts: on the prototype what each server does, on HttpServer what they share.
attachPart(HttpServer.prototype, 'scripts/libs/http_server/files.js');
attachPart(HttpServer, 'scripts/libs/http_server/script_requests.js');
attachPart(HttpServer, 'scripts/libs/http_server/waiting_list.js');
attachPart(HttpServer.prototype, 'scripts/libs/http_server/waiting_answers.js');
attachPart(HttpServer, 'scripts/libs/http_server/certificate.js');
