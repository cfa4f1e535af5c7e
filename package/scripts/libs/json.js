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

    // JSON.encode writes dates as "(new Date(ms))"; JSON.decode turns each
    // such form outside a string into a marker object that JSON.parse reads
    // and the reviver makes a Date again. Strings are matched first so that
    // a date form inside one stays text.
    var DATE_FORM = /"[^"\\]*(?:\\[\s\S][^"\\]*)*"|\(new Date\((-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?|NaN)\)\)/g;
    var DATE_MARK = '\u0000Date';
    var DATE_MARK_JSON = '"\\u0000Date"';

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
        if (text.indexOf('(new Date(') < 0) return JSON.parse(text);
        var dates = 0;
        var marked = text.replace(DATE_FORM, function (match, ms) {
            if (ms === undefined) return match;
            dates++;
            return '{' + DATE_MARK_JSON + ':' + (ms == 'NaN' ? 'null' : ms) + '}';
        });
        return dates ? JSON.parse(marked, reviveDate) : JSON.parse(text);
    };
})();
