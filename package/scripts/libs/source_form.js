// Source forms of values, the text that evaluates back to them: the
// engine has no uneval or toSource, so the library gives both.
var uneval = (function () {
    var IDENTIFIER = /^[A-Za-z_$][\w$]*$/;
    var INDEX = /^(0|[1-9]\d*)$/;
    var SHORT_ESCAPES = { '\b': '\\b', '\f': '\\f', '\n': '\\n', '\r': '\\r', '\t': '\\t', '\v': '\\v', '\\': '\\\\' };

    function escapeChar(c) {
        if (SHORT_ESCAPES.hasOwnProperty(c)) return SHORT_ESCAPES[c];
        var code = c.charCodeAt(0);
        if (code < 0x100) return '\\x' + (code < 16 ? '0' : '') + code.toString(16).toUpperCase();
        return '\\u' + ('000' + code.toString(16).toUpperCase()).slice(-4);
    }

    // Printable ASCII stays; everything else, the backslash and the quote
    // character are escaped.
    function quote(text, quoteChar) {
        var special = quoteChar == '"' ? /[\\"\x00-\x1f\x7f-\uffff]/g : /[\\'\x00-\x1f\x7f-\uffff]/g;
        return quoteChar + text.replace(special, function (c) {
            return c == quoteChar ? '\\' + c : escapeChar(c);
        }) + quoteChar;
    }

    function key(name) {
        return IDENTIFIER.test(name) || INDEX.test(name) ? name : quote(name, "'");
    }

    function form(value, nested) {
        if (value === undefined) return '(void 0)';
        if (value === null) return 'null';
        switch (typeof value) {
        case 'number':
            return value === 0 && 1 / value < 0 ? '-0' : String(value);
        case 'boolean':
            return String(value);
        case 'string':
            return quote(value, '"');
        case 'function':
            return String(value);
        }
        if (value instanceof Date) return '(new Date(' + value.getTime() + '))';
        if (value instanceof Error)
            return '(new ' + value.name + '(' + quote(String(value.message), '"') + ', ' +
                quote(String(value.fileName), '"') + ', ' + value.lineNumber + '))';
        if (value instanceof RegExp) return String(value);
        if (value instanceof Number || value instanceof String || value instanceof Boolean)
            return '(new ' + (value instanceof Number ? 'Number' : value instanceof String ? 'String' : 'Boolean') +
                '(' + form(value.valueOf(), true) + '))';
        var parts = [];
        if (Array.isArray(value)) {
            for (var i = 0; i < value.length; i++) parts.push(i in value ? form(value[i], true) : '');
            return '[' + parts.join(', ') + ']';
        }
        for (var name in value)
            if (Object.prototype.hasOwnProperty.call(value, name)) parts.push(key(name) + ':' + form(value[name], true));
        return nested ? '{' + parts.join(', ') + '}' : '({' + parts.join(', ') + '})';
    }

    function uneval(value) {
        return form(value, false);
    }
    // For writers of composed source texts (the package directory).
    uneval.quote = quote;
    uneval.nested = function (value) { return form(value, true); };
    return uneval;
})();

Object.defineProperty(Object.prototype, 'toSource', {
    value: function () { return uneval(this); },
    writable: true,
    configurable: true,
    enumerable: false
});
