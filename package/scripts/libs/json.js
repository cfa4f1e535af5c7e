// The system's compact JSON.encode and JSON.decode beside the engine's own
// JSON.stringify and JSON.parse. Data texts are parsed, never evaluated.
include('scripts/libs/codecs.js');

(function () {
    var SHORT_ESCAPES = { '\b': '\\b', '\t': '\\t', '\n': '\\n', '\f': '\\f', '\r': '\\r', '"': '\\"', '\\': '\\\\' };

    function encodeString(text) {
        if (!/["\\\x00-\x1f]/.test(text)) return '"' + text + '"';
        return '"' + text.replace(/["\\\x00-\x1f]/g, function (c) {
            var code = c.charCodeAt(0);
            return SHORT_ESCAPES[c] || '\\u00' + (code < 16 ? '0' : '') + code.toString(16);
        }) + '"';
    }

    function skipped(value) {
        return value === undefined || typeof value == 'function';
    }

    function encodeValue(value) {
        if (value === undefined || value === null) return 'null';
        if (value instanceof Array) {
            var items = [];
            for (var i = 0; i < value.length; i++) if (!skipped(value[i])) items.push(encodeValue(value[i]));
            return '[' + items.join(',') + ']';
        }
        if (value instanceof Date) return '(new Date(' + value.getTime() + '))';
        switch (typeof value) {
        case 'string':
            return encodeString(value);
        case 'number':
            return isFinite(value) ? String(value) : 'null';
        case 'boolean':
            return String(value);
        }
        var members = [];
        for (var key in value) {
            if (!Object.prototype.hasOwnProperty.call(value, key) || skipped(value[key])) continue;
            members.push(encodeString(key) + ':' + encodeValue(value[key]));
        }
        return '{' + members.join(',') + '}';
    }

    // A \u escape above U+007F gives the UTF-8 bytes that the same character
    // written raw already is, so that every string parsed from a text of
    // bytes is a byte string holding UTF-8. A surrogate pair is one
    // character; a lone surrogate, which UTF-8 cannot hold, is refused.
    // Escapes are matched one at a time, "\\\\" as one, so that an escaped
    // backslash followed by "u" stays text.
    var ESCAPE = /\\u([dD][89abAB][0-9a-fA-F]{2})(?:\\u([dD][c-fC-F][0-9a-fA-F]{2}))?|\\u([0-9a-fA-F]{4})|\\[\s\S]/g;

    function utf8Bytes(code) {
        if (code < 0x800) return String.fromCharCode(0xC0 | (code >> 6), 0x80 | (code & 63));
        if (code < 0x10000)
            return String.fromCharCode(0xE0 | (code >> 12), 0x80 | ((code >> 6) & 63), 0x80 | (code & 63));
        return String.fromCharCode(0xF0 | (code >> 18), 0x80 | ((code >> 12) & 63), 0x80 | ((code >> 6) & 63), 0x80 | (code & 63));
    }

    // Where a text stops being JSON, as an editor shows it: its line and
    // column, the byte and what stands there. index counts from 0; leading:
    // the bytes before the text (a byte order mark).
    function placeOf(text, index, leading) {
        index = Math.min(index, text.length);
        var before = text.substr(0, index), line = before.split('\n').length;
        var place = 'line ' + line + ', column ' + (index - before.lastIndexOf('\n'));
        if (index == text.length) return place + ' (the end of the text, after byte ' + (leading + index) + ')';
        var code = text.charCodeAt(index);
        var what = code >= 0x20 && code < 0x7F ? "'" + text.charAt(index) + "'" : '0x' + (code < 16 ? '0' : '') + code.toString(16).toUpperCase();
        return place + ' (byte ' + (leading + index + 1) + ': ' + what + ')';
    }

    function located(message, text, index, leading) {
        return new SyntaxError(message + ' at ' + placeOf(text, index, leading || 0));
    }

    function escapesToUtf8(text, leading) {
        if (text.indexOf('\\u') < 0) return text;
        return text.replace(ESCAPE, function (match, high, low, single, offset) {
            if (low !== undefined) return utf8Bytes(0x10000 + ((parseInt(high, 16) - 0xD800) << 10) + (parseInt(low, 16) - 0xDC00));
            if (high === undefined && single === undefined) return match;
            var code = parseInt(match.substr(2), 16);
            if (code >= 0xD800 && code <= 0xDFFF) throw located("JSON.parse: lone surrogate '" + match + "'", text, offset, leading);
            return code < 0x80 ? match : utf8Bytes(code);
        });
    }

    // The engine's message counts characters from 1.
    var ENGINE_OFFSET = /\(at offset (\d+)\)/;
    // A byte order mark, which several editors write, is no part of the text.
    var BYTE_ORDER_MARK = '\xEF\xBB\xBF';

    // JSON.parse of a text read as bytes (a file, a request body). A text
    // that is no JSON throws a SyntaxError that says where it breaks.
    JSON.parseBytes = function (text, reviver) {
        text = String(text);
        var leading = text.substr(0, 3) == BYTE_ORDER_MARK ? 3 : 0;
        if (leading) text = text.substr(leading);
        var source = escapesToUtf8(text, leading);
        try {
            return JSON.parse(source, reviver);
        } catch (error) {
            if (!(error instanceof SyntaxError)) throw error;
            throw brokenAt(text, error, leading);
        }
    };

    // The engine's error for the text as it was read, the escapes still in
    // it, so that its offset is one in the text.
    function brokenAt(text, error, leading) {
        try {
            JSON.parse(text);
        } catch (engineError) {
            var at = ENGINE_OFFSET.exec(engineError.message);
            if (at) return located(engineError.message.replace(ENGINE_OFFSET, '').replace(/\s+$/, ''), text, Number(at[1]) - 1, leading);
        }
        return error;
    }

    // JSON.encode writes dates as "(new Date(ms))"; JSON.decode turns each
    // such form outside a string into a marker object that JSON.parse reads
    // and the reviver makes a Date again. One pass over the tokens that tell
    // strings apart (an escape, a quote) and the form's start: no pattern
    // spans a whole string, so a long one costs no recursion.
    var DATE_TOKEN = /\\[\s\S]|"|\(new Date\(/g;
    var DATE_VALUE = /^(-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?|NaN)\)\)/;
    var DATE_VALUE_MAX = 40;
    var DATE_MARK = '\u0000Date';
    var DATE_MARK_JSON = '"\\u0000Date"';

    // The text with its date forms marked, or undefined when it holds none.
    function markDates(text) {
        var pieces = [], from = 0, inString = false, token;
        DATE_TOKEN.lastIndex = 0;
        while ((token = DATE_TOKEN.exec(text)) !== null) {
            if (token[0] == '"') inString = !inString;
            if (inString || token[0].charAt(0) != '(') continue;
            var end = DATE_TOKEN.lastIndex;
            var value = DATE_VALUE.exec(text.substr(end, DATE_VALUE_MAX));
            if (!value) continue;
            pieces.push(text.substring(from, token.index), '{' + DATE_MARK_JSON + ':' + (value[1] == 'NaN' ? 'null' : value[1]) + '}');
            from = end + value[0].length;
            DATE_TOKEN.lastIndex = from;
        }
        if (!pieces.length) return undefined;
        pieces.push(text.substr(from));
        return pieces.join('');
    }

    function reviveDate(key, value) {
        if (value === null || typeof value != 'object' || !Object.prototype.hasOwnProperty.call(value, DATE_MARK))
            return value;
        for (var k in value) if (k !== DATE_MARK) return value;
        return new Date(value[DATE_MARK] === null ? NaN : value[DATE_MARK]);
    }

    JSON.encode = encodeValue;

    JSON.decode = function (text) {
        if (text === undefined) return undefined;
        text = String(text);
        var marked = text.indexOf('(new Date(') < 0 ? undefined : markDates(text);
        return marked === undefined ? JSON.parseBytes(text) : JSON.parseBytes(marked, reviveDate);
    };
})();
