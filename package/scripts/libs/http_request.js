// One HTTP/1.0 request made of its head and its body as the socket side
// framed and checked them (which alone decides where each ends): the
// request line, the header fields, the form fields of the body and the
// cookies.
var HttpRequest = (function () {
    function fields(text, separator, plusIsSpace) {
        var result = {};
        var pairs = text.split(separator);
        for (var i = 0; i < pairs.length; i++) {
            if (!pairs[i]) continue;
            var at = pairs[i].indexOf('=');
            var name = at < 0 ? pairs[i] : pairs[i].substr(0, at);
            var value = at < 0 ? '' : pairs[i].substr(at + 1);
            if (plusIsSpace) {
                name = name.replace(/\+/g, ' ');
                value = value.replace(/\+/g, ' ');
            }
            result[unescape(name)] = unescape(value);
        }
        return result;
    }

    function partHeaders(head, part) {
        var lines = head.split('\r\n');
        for (var i = 0; i < lines.length; i++) {
            var colon = lines[i].indexOf(':');
            if (colon < 0) continue;
            var name = String.trim(lines[i].substr(0, colon)).toLowerCase(), value = lines[i].substr(colon + 1);
            if (name == 'content-disposition') {
                var fieldName = /\bname="([^"]*)"/.exec(value), fileName = /\bfilename="([^"]*)"/.exec(value);
                if (fieldName) part.name = fieldName[1];
                if (fileName) part.filename = fileName[1];
            } else if (name == 'content-type') {
                part.contentType = String.trim(value);
            }
        }
    }

    function multipart(body, contentType) {
        var post = {};
        var at = contentType.indexOf('boundary=');
        if (at < 0) return post;
        var boundary = contentType.substr(at + 9).split(';')[0].replace(/^"|"$/g, '');
        var chunks = body.split('--' + boundary);
        for (var i = 1; i < chunks.length; i++) {
            if (chunks[i].substr(0, 2) == '--') break;
            // From after the delimiter's CRLF to the CRLF before the next one.
            var text = chunks[i].substring(2, chunks[i].length - 2);
            var headEnd = text.indexOf('\r\n\r\n');
            var part = { content: headEnd < 0 ? '' : text.substr(headEnd + 4) };
            partHeaders(headEnd < 0 ? text : text.substr(0, headEnd), part);
            $log('+HttpServer', '#2>> getMultiPart: {parts:3}', { parts: isSecretName(part.name) ? merge(part, { content: SECRET_MASK }) : part });
            if (part.name !== undefined) post[part.name] = part.filename !== undefined ? part : part.content;
        }
        return post;
    }

    // Header names are case-insensitive: each is kept in one spelling,
    // "Content-Length" for "content-length" as for "CONTENT-LENGTH".
    function headerName(text) {
        var words = String.trim(text).toLowerCase().split('-');
        for (var i = 0; i < words.length; i++) {
            var first = words[i].charAt(0);
            if (first >= 'a' && first <= 'z') words[i] = first.toUpperCase() + words[i].substr(1);
        }
        return words.join('-');
    }

    function readHead(head, request) {
        var lines = head.split('\n');
        var words = String.trim(lines[0]).split(' ');
        request.method = words[0];
        request.url = words[1];
        request.protocol = words[2];
        if (!request.method) return false;
        var url = String(request.url), query = url.indexOf('?');
        request.fileName = query < 0 ? url : url.substr(0, query);
        request.get = query < 0 ? {} : fields(url.substr(query + 1), '&', false);
        for (var i = 1; i < lines.length; i++) {
            var line = lines[i], colon = line.indexOf(':');
            if (colon < 0) continue;
            // A repeated header keeps every value, joined as HTTP joins them,
            // so that no check sees only the last one.
            var name = headerName(line.substr(0, colon)), value = String.trim(line.substr(colon + 1));
            request[name] = Object.prototype.hasOwnProperty.call(request, name) ? request[name] + ', ' + value : value;
        }
        return true;
    }

    function readBody(body, request) {
        if (request.method == 'POST' && body.length > 0) request.content = body;
        var type = String(getParam(request['Content-Type'], ''));
        if (request.content === undefined) request.post = {};
        else if (type.indexOf('application/x-www-form-urlencoded') === 0) request.post = fields(request.content, '&', true);
        else if (type.indexOf('multipart/form-data') === 0) request.post = multipart(request.content, type);
        else request.post = {};
        request.cookies = {};
        var cookies = !Object.prototype.hasOwnProperty.call(request, 'Cookie') ? [] : String(request.Cookie).split(';');
        for (var i = 0; i < cookies.length; i++) {
            var at = cookies[i].indexOf('=');
            if (at >= 0) request.cookies[String.trim(cookies[i].substr(0, at))] = String.trim(cookies[i].substr(at + 1));
        }
    }

    return {
        parse: function (head, body) {
            var request = {};
            try {
                if (readHead(String(head), request)) readBody(String(body), request);
            } catch (e) {
                $log('HttpServer', 'Error: {error}', { error: e });
            }
            return request;
        }
    };
})();
