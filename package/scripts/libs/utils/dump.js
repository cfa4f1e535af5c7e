// The dump serializer, and bytes and numbers in hexadecimal.

// The text is sent as JSON and logged, so strings and keys escape every
// control character (DEL too) and non-finite numbers become null.
var dump = (function () {
    var TAB = '  ';
    var ERROR_FIELDS = ['name', 'message', 'fileName', 'lineNumber', 'stack'];

    function quote(text) {
        return '"' + text.replace(/[\\"\x00-\x1f\x7f]/g, function (c) {
            switch (c) {
            case '\\': return '\\\\';
            case '"': return '\\"';
            case '\n': return '\\n';
            case '\r': return '\\r';
            case '\t': return '\\t';
            }
            var code = c.charCodeAt(0);
            return '\\u00' + (code < 16 ? '0' : '') + code.toString(16);
        }) + '"';
    }

    // [key, value] pairs in enumeration order, inherited keys included; an
    // Error's own fields are not enumerable, so they are listed first.
    function entriesOf(object) {
        var entries = [], seen = {};
        if (object instanceof Error) {
            for (var i = 0; i < ERROR_FIELDS.length; i++) {
                entries.push([ERROR_FIELDS[i], object[ERROR_FIELDS[i]]]);
                seen[ERROR_FIELDS[i]] = true;
            }
        }
        for (var key in object) if (!seen.hasOwnProperty(key)) entries.push([key, object[key]]);
        return entries;
    }

    // The inline form renders every level inline; the multi-line form lets
    // each child choose again.
    function render(value, level, limit, indent, inline) {
        var list = Array.isArray(value), parts = [], inner = indent + TAB;
        var lead = inline ? '' : inner;
        if (list) {
            for (var i = 0; i < value.length; i++) parts.push(lead + dumpValue(value[i], level - 1, limit, inner, inline));
        } else {
            var entries = entriesOf(value);
            for (var k = 0; k < entries.length; k++)
                parts.push(lead + quote(entries[k][0]) + ': ' + dumpValue(entries[k][1], level - 1, limit, inner, inline));
        }
        var close = inline ? '' : indent;
        return list ? '[' + parts.join(', ') + close + ']' : '{' + parts.join(', ') + close + '}';
    }

    function dumpValue(value, level, limit, indent, inline) {
        if (value === null) return 'null';
        if (value === undefined) return null;
        switch (typeof value) {
        case 'number':
            return isFinite(value) ? String(value) : 'null';
        case 'boolean':
            return String(value);
        case 'string':
            return quote(value);
        case 'function':
            return level == 0 ? '"[function]"' : String(value).replace(/\n/g, indent);
        }
        if (level == 0) return Array.isArray(value) ? '"[array size: ' + value.length + ']"' : '"[object]"';
        if (inline) return render(value, level, limit, indent, true);
        if (limit !== undefined && limit !== null) {
            var text = render(value, level, limit, indent, true);
            if (text.length <= limit) return text;
        }
        return render(value, level, limit, indent, false);
    }

    return function dump(value, level, limit, indent) {
        return dumpValue(value, level === undefined ? 1 : level, limit, indent === undefined ? '\n' : indent, false);
    };
})();

function hex(value, digits) {
    if (typeof value != 'number' || !isFinite(value)) return dump(value, 1);
    var text = Math.abs(value).toString(16).toUpperCase();
    return (value < 0 ? '-' : '') + String.leftPad(text, digits === undefined ? 2 : digits, '0');
}

function dumpBin(block) {
    if (!block) return '';
    var bytes = [];
    for (var i = 0; i < block.length; i++) bytes.push(hex(block.charCodeAt(i)));
    return bytes.join(' ');
}
