// A small HTTP/1.0 client on the Socket class: one connection per request,
// plain TCP or TLS, static headers, an optional Basic login and a cookie
// store. Requests never throw: every failure answers status "503".
include('scripts/libs/core/socket.js');
include('scripts/libs/codecs.js');

function HttpClient(params) {
    params = params || {};
    this.name = getParam(params.name, 'HTTP Client');
    this.host = params.host;
    this.timeout = getParam(params.timeout, 10);
    this.proxyHost = getParam(params.proxyHost, false);
    this.proxyPort = getParam(params.proxyPort, false);
    this.mode = getParam(params.mode, 'tcp');
    this.port = getParam(params.port, this.mode == 'ssl' ? 443 : 80);
    this.login = getParam(params.login, '');
    this.password = getParam(params.password, '');
    this.headers = getParam(params.headers, {});
    this.cookies = getParam(params.cookies, {});
    if (!this.hasHeader('User-Agent')) this.headers['User-Agent'] = HttpClient.USER_AGENT;
    if ((this.login !== '' || this.password !== '') && !this.hasHeader('Authorization'))
        this.headers.Authorization = 'Basic ' + Codecs.Base64.encode(this.login + ':' + this.password);
}

HttpClient.USER_AGENT = 'Tarvo HTTP Client';
// A larger answer would only fill the heap: a LAN host decides its size.
HttpClient.MAX_ANSWER = 1048576;
// The status line and header lines, as the server takes them at most.
HttpClient.MAX_HEAD = 65536;
HttpClient.FAILED = '503';
HttpClient.GET_DEFAULTS = {
    'Content-Type': 'text/plain',
    'Accept': 'text/xml,application/xml,application/xhtml+xml,text/html;q=0.9,text/plain;q=0.8,image/png,*/*;q=0.5',
    'Accept-Language': 'en,fr;q=0.8,fr-fr;q=0.5,en-us;q=0.3'
};

// The request path: the url trimmed, one leading "/" taken off.
HttpClient.path = function (url) {
    return String.trim(url).replace(/^\//, '');
};

// Header lines "name: value" CR LF of every header not skipped.
HttpClient.headerLines = function (headers, skipped) {
    var lines = '';
    for (var name in headers) if (skipped.indexOf(name) < 0) lines += name + ': ' + headers[name] + '\r\n';
    return lines;
};

// A request or answer as logs may show it: credentials and cookie values masked.
HttpClient.masked = function (text) {
    return String(text).replace(/^(Authorization: ).*$/mg, '$1' + SECRET_MASK)
        .replace(/^((?:Set-)?Cookie: )(.*)$/mgi, function (all, name, pairs) {
            return name + pairs.replace(/=[^;]*/g, '=' + SECRET_MASK);
        });
};

// --- static headers and cookies -----------------------------------------------

HttpClient.prototype.setHeader = function (name, value) {
    this.headers[name] = value;
};

HttpClient.prototype.hasHeader = function (name) {
    return this.headers[name] !== undefined;
};

HttpClient.prototype.getHeader = function (name, defaultValue) {
    return this.hasHeader(name) ? this.headers[name] : defaultValue;
};

HttpClient.prototype.setCookie = function (name, value) {
    this.cookies[name] = value;
};

HttpClient.prototype.getCookie = function (name, defaultValue) {
    return this.hasCookie(name) ? this.cookies[name] : defaultValue;
};

HttpClient.prototype.hasCookie = function (name) {
    return this.cookies[name] !== undefined;
};

HttpClient.prototype.generateCookieLine = function () {
    var pairs = [];
    for (var name in this.cookies) pairs.push(name + '=' + this.cookies[name]);
    return pairs.join(';');
};

// "name=value; attributes" stores the cookie, "name" alone removes it.
HttpClient.prototype.applySetCookieLine = function (value) {
    var part = String(value).split(';')[0], equals = part.indexOf('=');
    if (equals > 0) this.cookies[String.trim(part.substr(0, equals))] = String.trim(part.substr(equals + 1));
    else if (equals < 0) delete this.cookies[String.trim(part)];
};

// The caller's map (changed in place) with every static header it lacks.
HttpClient.prototype.mergeHeaders = function (headers) {
    headers = headers || {};
    for (var name in this.headers) {
        if (!hasOwn(headers, name) || headers[name] === '') headers[name] = this.headers[name];
    }
    return headers;
};

HttpClient.prototype.requestHeaders = function (extra) {
    var headers = this.mergeHeaders(extra);
    if (!hasOwn(headers, 'Cookie') && this.generateCookieLine() !== '') headers.Cookie = this.generateCookieLine();
    return headers;
};

// --- the exchange ---------------------------------------------------------------

// The answer to one request text; throws on any failure. The time-out
// bounds the whole request: name lookup, connection, TLS handshake, sending
// and the answer to its end.
HttpClient.prototype.exchange = function (request) {
    var deadline = Date.now() + 1000 * this.timeout, socket = null;
    try {
        socket = new Socket(this.mode);
        socket.setTimeout(this.timeout);
        socket.connect(this.proxyHost || this.host, this.proxyPort || this.port, this.timeout);
        if (!HttpClient.limitTo(socket, deadline)) throw new Error('No answer within ' + this.timeout + ' s');
        if (socket.send(request) != request.length) throw new Error('Unable to send the request');
        return this.getAnswer(socket, deadline);
    } finally {
        if (socket) socket.close();
    }
};

// Each send and receive waits no longer than what is left before the
// deadline (in whole seconds, at least one); false once nothing is left.
HttpClient.limitTo = function (socket, deadline) {
    var left = deadline - Date.now();
    if (left <= 0) return false;
    socket.setTimeout(Math.ceil(left / 1000));
    return true;
};

// Reads to the end of the stream, by the deadline (the time-out from now
// when none is given), within HttpClient.MAX_HEAD bytes of head and
// HttpClient.MAX_ANSWER in all, and parses it by the same deadline; a body
// shorter than its Content-Length is a failure, not an answer.
HttpClient.prototype.getAnswer = function (socket, deadline) {
    if (deadline === undefined) deadline = Date.now() + 1000 * this.timeout;
    var late = 'No complete answer within ' + this.timeout + ' s';
    var text = '', part, headEnd = -1;
    for (;;) {
        if (!HttpClient.limitTo(socket, deadline)) throw new Error(late);
        if ((part = socket.recv()) === '') break;
        if (headEnd < 0) {
            // Only the new bytes, and the three before them, can complete the head's end.
            var from = Math.max(text.length - 3, 0), found = (text.substr(from) + part).indexOf('\r\n\r\n');
            if (found >= 0) headEnd = from + found;
        }
        text += part;
        if ((headEnd < 0 ? text.length : headEnd) > HttpClient.MAX_HEAD)
            throw new Error('Answer head larger than ' + HttpClient.MAX_HEAD + ' bytes');
        if (text.length > HttpClient.MAX_ANSWER) throw new Error('Answer larger than ' + HttpClient.MAX_ANSWER + ' bytes');
    }
    var answer = this.parseAnswer(text);
    if (Date.now() > deadline) throw new Error(late);
    var length = answer.contentLength;
    delete answer.contentLength;
    if (length !== undefined && answer.data.length < length)
        throw new Error('Answer cut short: ' + answer.data.length + ' of ' + length + ' bytes');
    return answer;
};

HttpClient.prototype.parseAnswer = function (text) {
    var end = text.indexOf('\r\n\r\n');
    var answer = { status: HttpClient.FAILED, header: end < 0 ? text : text.substr(0, end), headers: {},
        data: end < 0 ? '' : text.substr(end + 4) };
    var lines = answer.header.split('\r\n');
    var words = lines[0].split(' ').filter(function (word) { return word !== ''; });
    if (words.length > 1) answer.status = words[1];
    for (var i = 1; i < lines.length; i++) {
        var parts = [lines[i]];
        while (i + 1 < lines.length && /^[ \t]/.test(lines[i + 1])) parts.push(lines[++i]);
        // Joined once: appending part by part copies the line again for each part.
        var line = parts.join('');
        var colon = line.indexOf(': ');
        var name = colon < 0 ? '' : line.substr(0, colon);
        var value = String.trim(colon < 0 ? line : line.substr(colon + 1));
        if (!hasOwn(answer.headers, name)) answer.headers[name] = value;
        else if (isArray(answer.headers[name])) answer.headers[name].push(value);
        else answer.headers[name] = [answer.headers[name], value];
        if (name.toLowerCase() == 'set-cookie') this.applySetCookieLine(value);
        if (name.toLowerCase() == 'content-length' && /^\d+$/.test(value)) answer.contentLength = Number(value);
    }
    return answer;
};

// --- requests -------------------------------------------------------------------

HttpClient.prototype.simpleRequest = function (method, url, extra) {
    var headers = this.requestHeaders(extra);
    for (var name in HttpClient.GET_DEFAULTS) if (!hasOwn(headers, name)) headers[name] = HttpClient.GET_DEFAULTS[name];
    var path = HttpClient.path(url);
    var request = method + ' /' + path + ' HTTP/1.0\r\nHost: ' + this.host + ':' + this.port + '\r\n' +
        HttpClient.headerLines(headers, ['Host']) + '\r\n';
    $log('+HttpClient', '{method} {host}:{port}/{path}', { method: method, host: this.host, port: this.port, path: path });
    var answer;
    try {
        answer = this.exchange(request);
    } catch (e) {
        if (HttpClient.isHandshakeRefusal(e))
            $log('HttpClient', 'Error: {method} {host}:{port}/{path}: {message}',
                { method: method, host: this.host, port: this.port, path: path, message: e.message });
        answer = { status: HttpClient.FAILED };
    }
    $log('+HttpClient', 'Request answer status {status}', answer);
    return answer;
};

// A refused server certificate (or any failure of the handshake itself) is a
// set-up fault the user must see; the others are a server away or busy.
HttpClient.isHandshakeRefusal = function (error) {
    var code = error && error.code, kinds = Socket.error;
    return code === kinds.tlsAttach || code === kinds.tlsHandshake || code === kinds.tlsPeerCertificate;
};

HttpClient.prototype.get = function (url, headers) {
    return this.simpleRequest('GET', url, headers);
};

HttpClient.prototype['delete'] = function (url, headers) {
    return this.simpleRequest('DELETE', url, headers);
};

// content is a byte string: its length counts the bytes sent.
HttpClient.prototype.post = function (url, content, contentType, extra) {
    var headers = this.requestHeaders(extra);
    content = content === undefined || content === null ? '' : String(content);
    var head = 'POST /' + HttpClient.path(url) + ' HTTP/1.0\r\nHost: ' + this.host + '\r\nContent-Type: ' +
        getParam(contentType, 'application/x-www-form-urlencoded') + '\r\nContent-Length: ' + content.length + '\r\n' +
        HttpClient.headerLines(headers, ['Host', 'Content-Type', 'Content-Length']) + '\r\n';
    $log('+HttpClient', 'Request:\n{request}', { request: HttpClient.masked(head) });
    try {
        var answer = this.exchange(head + content);
        $log('+HttpClient', 'Request:\n{request}\nAnswer:\n{answer}',
            { request: HttpClient.masked(head), answer: HttpClient.masked(answer.header) });
        return answer;
    } catch (e) {
        $log('HttpClient', 'Error: Cannot post: {e.message}\n{e.stack}', { 'e.message': e.message, 'e.stack': e.stack });
        return { status: HttpClient.FAILED };
    }
};

HttpClient.prototype.postObject = function (url, object, headers) {
    return this.post(url, Codecs.URL.encode(object), 'application/x-www-form-urlencoded', headers);
};

// One multipart form field with a file; static headers and cookies are not sent.
HttpClient.prototype.postFile = function (url, file) {
    var boundary = '+' + Date.now() + '+';
    var body = '--' + boundary + '\r\nContent-Disposition: form-data; name="' + file.name + '"; filename="' +
        file.filename + '"\r\nContent-Type: ' + file.contentType + '\r\n\r\n' + file.content + '\r\n--' + boundary + '--\r\n';
    var request = 'POST /' + String.trim(url) + ' HTTP/1.0\r\nHost: ' + this.host +
        '\r\nContent-Type: multipart/form-data; boundary=' + boundary + '\r\nUser-Agent: ' + HttpClient.USER_AGENT +
        '\r\nAuthorization: Basic ' + Codecs.Base64.encode(this.login + ':' + this.password) +
        '\r\nContent-Length: ' + body.length + '\r\n\r\n' + body;
    try {
        return this.exchange(request);
    } catch (e) {
        $log('HttpClient', 'Error: Cannot post file: {e:1}', { e: e });
        return { status: HttpClient.FAILED };
    }
};
