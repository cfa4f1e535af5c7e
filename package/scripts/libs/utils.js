// The base library every role includes first: format strings, the dump
// serializer, source forms, object helpers, byte helpers and extensions of
// String, Date and Error.
include('scripts/libs/json.js');
include('scripts/libs/source_form.js');

// --- Format strings --------------------------------------------------------

// "{name}" or "{name:d}": d is the dump depth of the inserted value.
String.format = function (format) {
    if (format === undefined || format === null || format === '' || format === 0 || format === false) return format;
    if (typeof format != 'string') format = format.toString();
    if (format.indexOf('{') < 0) return format;
    var args = arguments, first = arguments[1];
    // A value's toString may itself call S, on this thread or, while it
    // waits, on another: only the outermost call uses the shared expression
    // (compiling one costs more than the rest of a short call).
    var fields = String.format.depth ? new RegExp(String.format.reFields.source, 'g') : String.format.reFields;
    String.format.depth++;
    try {
        return format.replace(fields, function (token, name, depth) {
            var value;
            if (!isNaN(name)) value = args[Number(name) + 1];
            else if (first !== null && typeof first == 'object') value = first[name];
            if (value === undefined) return token;
            if (depth !== undefined && depth !== '') return dump(value, Number(depth), 100);
            return value === null ? 'null' : String(value);
        });
    } finally {
        String.format.depth--;
    }
};
String.format.reFields = /\{([^:{}]+)(?::(\d))?\}/g;
String.format.depth = 0;
var S = String.format;

function echo() {
    System.print(S.apply(null, arguments));
}

// --- dump ----------------------------------------------------------------------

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

// --- String, Date and Error ----------------------------------------------------

String.leftPad = function (value, size, pad) {
    var text = String(value);
    pad = pad === undefined || pad === '' ? ' ' : String(pad);
    while (text.length < size) text = pad + text;
    return text;
};

String.rightPad = function (value, size, pad) {
    var text = String(value);
    pad = pad === undefined || pad === '' ? ' ' : String(pad);
    while (text.length < size) text += pad;
    return text;
};

// Trimmed of space, tab, LF, VT, FF, CR and NUL without a regular
// expression: every header line of every request comes through here.
String.trim = (function () {
    function isBlank(code) {
        return code === 32 || (code >= 9 && code <= 13) || code === 0;
    }
    return function (value) {
        var text = String(value), start = 0, end = text.length;
        while (start < end && isBlank(text.charCodeAt(start))) start++;
        while (end > start && isBlank(text.charCodeAt(end - 1))) end--;
        return start === 0 && end === text.length ? text : text.substring(start, end);
    };
})();

String.escapeSpaceChars = function (text) {
    return String(text).replace(/\n/g, '\\n').replace(/\r/g, '\\r').replace(/\t/g, '\\t');
};

Date.dayTime = 86400000;

// Local time as YYYY/MM/DD-HH:MM:SS.mmm.
Date.prototype.format = function () {
    function two(n) { return String.leftPad(n, 2, '0'); }
    return this.getFullYear() + '/' + two(this.getMonth() + 1) + '/' + two(this.getDate()) + '-' +
        two(this.getHours()) + ':' + two(this.getMinutes()) + ':' + two(this.getSeconds()) + '.' +
        String.leftPad(this.getMilliseconds(), 3, '0');
};

// A duration in seconds as words from the labels; a month counts 30 days.
Date.formatTime = function (seconds) {
    if (typeof L != 'function' || typeof seconds != 'number') return seconds;
    var MONTH = 2592000, DAY = 86400, HOUR = 3600, MINUTE = 60;
    var parts = [];
    function add(count, singular, plural) {
        if (count > 0) parts.push(L(count == 1 ? singular : plural, count));
    }
    add(Math.floor(seconds / MONTH), '/Misc/Month', '/Misc/Months');
    add(Math.floor((seconds % MONTH) / DAY), '/Misc/Day', '/Misc/Days');
    if (seconds < MONTH) add(Math.floor((seconds % DAY) / HOUR), '/Misc/Hour', '/Misc/Hours');
    if (seconds < DAY) add(Math.floor((seconds % HOUR) / MINUTE), '/Misc/Minute', '/Misc/Minutes');
    if (seconds < HOUR) add(Math.floor(seconds % MINUTE), '/Misc/Second', '/Misc/Seconds');
    return parts.length ? parts.join(' ') : L('/Misc/Second', 0);
};

(function () {
    var FORMAT = "'{0}: {1}' in file '{2}:{3}'\nCall Stack:\n{4}";
    var plain = false;
    Error.prototype.toString = function () {
        if (plain) return this.message ? this.name + ': ' + this.message : String(this.name);
        plain = true;
        try {
            return S(FORMAT, this.name, this.message, this.fileName, this.lineNumber, this.stack);
        } finally {
            plain = false;
        }
    };
    // The engine's stack text begins with the error converted to text: that
    // line stays the plain "name: message".
    var engineStack = Object.getOwnPropertyDescriptor(Error.prototype, 'stack');
    Object.defineProperty(Error.prototype, 'stack', {
        get: function () {
            var outer = plain;
            plain = true;
            try {
                return engineStack.get.call(this);
            } finally {
                plain = outer;
            }
        },
        set: engineStack.set,
        enumerable: false,
        configurable: true
    });
})();

// --- Values in log lines --------------------------------------------------------

// A text from outside stays on its own log line: control characters are
// written as \xNN.
function oneLine(text) {
    return String(text).replace(/[\x00-\x1f\x7f]/g, function (c) {
        return '\\x' + ('0' + c.charCodeAt(0).toString(16)).slice(-2);
    });
}

var SECRET_MASK = '********';

// A field or object name that means a secret, in any letter case and after
// percent-decoding ("pass%77ord" is a password too); every object of the
// UPS's security collection is one. A name too long for a field's (such as
// a whole body read as a form) is masked: no log line needs it.
var SECRET_NAME_LENGTH = 256;
function isSecretName(name) {
    var text = String(name);
    if (text.length > SECRET_NAME_LENGTH) return true;
    for (var i = 0; i < 3; i++) {
        var decoded = unescape(text);
        if (decoded === text) break;
        text = decoded;
    }
    return /passw(or)?d|secret|token|key|authenticat|^UPS\.Security\./i.test(text);
}

// The value a log line may show for the named field.
function loggedValue(name, value) {
    return isSecretName(name) && value !== undefined && value !== null ? SECRET_MASK : value;
}

// --- Objects and values --------------------------------------------------------

function isArray(value) {
    return value !== null && typeof value == 'object' && value.constructor === Array;
}

// Own properties only: a key such as "constructor" or "__proto__" is never
// taken from the prototype.
function hasOwn(object, key) {
    return object !== null && object !== undefined && Object.prototype.hasOwnProperty.call(object, key);
}

// A module in several files: each part file evaluates to a function (host)
// that returns the members it adds to its host. A name the host already has
// throws before anything is added: a silent overwrite would hide the clash.
function attachPart(host, path) {
    var members = File.eval(path)(host), name;
    for (name in members) {
        if (hasOwn(members, name) && name in host) throw new Error("Part '" + path + "' redefines '" + name + "'");
    }
    for (name in members) if (hasOwn(members, name)) host[name] = members[name];
    return host;
}

// The message of an Error, or the text of anything else thrown.
function errorText(error) {
    return error && error.message !== undefined ? String(error.message) : String(error);
}

function getParam(value, defaultValue) {
    return value === undefined || value === null ? defaultValue : value;
}

function foreach(object, callback) {
    for (var key in object) if (callback(key, object[key]) === true) return;
}

function search(object, valueOrTest) {
    var test = typeof valueOrTest == 'function' ? valueOrTest : function (v) { return v === valueOrTest; };
    if (isArray(object)) {
        for (var i = 0; i < object.length; i++) if (test(object[i]) === true) return i;
        return undefined;
    }
    for (var key in object) if (test(object[key]) === true) return key;
    return undefined;
}

function findElement(object, value) {
    for (var key in object) if (object[key] == value) return key;
    return -1;
}

function isDefined(object) {
    if (object === undefined || object === null) return false;
    try {
        for (var i = 1; i < arguments.length; i++) {
            object = object[arguments[i]];
            if (object === undefined) return false;
        }
    } catch (e) {
        return false;
    }
    return true;
}

function pathKeys(path) {
    return isArray(path) ? path : String(path).split('/');
}

function getProperty(object, path, defaultValue) {
    var keys = pathKeys(path);
    if (path === '' || !keys.length) return defaultValue;
    for (var i = 0; i < keys.length; i++) {
        if (object === undefined || object === null) return defaultValue;
        object = object[keys[i]];
    }
    return object === undefined || object === null ? defaultValue : object;
}

function setProperty(object, path, value, mergeDepth) {
    var keys = pathKeys(path), node = object;
    for (var i = 0; i < keys.length - 1; i++) {
        if (node[keys[i]] === undefined || node[keys[i]] === null) node[keys[i]] = /^\d+$/.test(keys[i + 1]) ? [] : {};
        node = node[keys[i]];
    }
    var last = keys[keys.length - 1];
    node[last] = mergeDepth > 0 ? merge(node[last], value, mergeDepth) : value;
    return object;
}

// A new deep merge of a and b, b winning; neither is changed. Objects merge
// key by key (inherited keys included), arrays index by index; anything
// else replaces. Values depth levels down come back undefined.
function merge(a, b, depth) {
    if (depth === undefined) depth = 10;
    var result, sources = [a, b];
    for (var i = 0; i < sources.length; i++) {
        var taken = sources[i];
        if (taken === undefined || depth <= 0) continue;
        if (result === undefined || result === null) result = isArray(taken) ? [] : {};
        if (taken !== null && typeof taken == 'object') {
            // A primitive result stays as it is.
            if (typeof result != 'object' && typeof result != 'function') continue;
            for (var key in taken) result[key] = merge(result[key], taken[key], depth - 1);
        } else {
            result = taken;
        }
    }
    return result;
}

// A structural deep copy of own enumerable data; functions are shared, so
// closures keep working.
function copy(value) {
    if (value === null || typeof value != 'object') return value;
    if (value instanceof Date) return new Date(value.getTime());
    var result = Array.isArray(value) ? new Array(value.length) : {};
    for (var key in value) if (Object.prototype.hasOwnProperty.call(value, key)) result[key] = copy(value[key]);
    return result;
}

// --- Byte strings ----------------------------------------------------------------

// Big-endian unless littleEndian is true; sizes 1 to 4.
function numToBin(size, value, littleEndian) {
    var bytes = '';
    for (var i = 0; i < size; i++) {
        var c = String.fromCharCode((value >> (8 * i)) & 255);
        bytes = littleEndian ? bytes + c : c + bytes;
    }
    return bytes;
}

// At most 8 bytes; precision is lost beyond 2^53.
function binToNum(block, pos, size, littleEndian) {
    pos = pos || 0;
    if (!size) size = block.length - pos;
    if (size > 8) size = 8;
    var value = 0;
    for (var i = 0; i < size; i++) {
        var at = littleEndian ? pos + size - 1 - i : pos + i;
        value = value * 256 + block.charCodeAt(at);
    }
    return value;
}

function toSigned(value, size) {
    var bits = 8 * size;
    return value & Math.pow(2, bits - 1) ? value - Math.pow(2, bits) : value;
}

// Up to size characters from pos, stopping before a NUL; backwards from the
// section's end when reversed is true.
function binToString(block, pos, size, reversed) {
    var section = block.substr(pos, size), text = '';
    for (var i = 0; i < section.length; i++) {
        var c = section.charAt(reversed ? section.length - 1 - i : i);
        if (c == '\x00') break;
        text += c;
    }
    return text;
}

function getUTF16(value) {
    return value === undefined || value === null ? '' : String(value).replace(/\x00/g, '');
}

// --- Other helpers -------------------------------------------------------------------

function getUniqueID(type) {
    return type + '/' + Codecs.SHA1.encode(String(Date.now()) + String(Math.random())).substr(0, 16);
}

function round(value, precision) {
    var scale = Math.pow(10, precision === undefined ? 2 : precision);
    return Math.round(value * scale) / scale;
}

function rand(range, offset) {
    if (isArray(range)) return range[Math.floor(Math.random() * range.length)];
    return Math.floor(Math.random() * range) + (typeof offset == 'number' ? offset : 0);
}

// The stack at the caller: the engine's text without its message line and
// without this function's own frame.
function getCallStack() {
    try {
        throw new ReferenceError('getCallStack');
    } catch (e) {
        return String(e.stack).split('\n').slice(2).join('\n');
    }
}

var profile = (function () {
    var started = {};
    return function profile(operation) {
        var now = Date.now();
        if (!started.hasOwnProperty(operation)) {
            started[operation] = now;
            return '?';
        }
        var delay = now - started[operation];
        delete started[operation];
        $log('Profile', "> Profile operation '{operation}' -> {delay} ms", { operation: operation, delay: delay });
        return delay;
    };
})();

// The engine has no XML objects: any text other than the empty one fails.
function parseXML(text) {
    if (!text) return undefined;
    var shown = text.length > 150 ? text.substr(0, 100) + '...' + text.substr(text.length - 50) : text;
    throw S("Error while parsing XML: '{0}'", shown);
}

// Lines of fields; with header, objects keyed by the first line's names.
// The separator enters the expression unescaped.
function CSVParse(text, separator, header) {
    var MAX_LINES = 10000;
    separator = separator || ',';
    var tokens = new RegExp('"([^"]*(?:""[^"]*)*)"|([^' + separator + '\\r\\n]+)|(' + separator + ')|(\\r?\\n)', 'g');
    var finished = false;
    // null once the text is used up (a failed exec starts over at 0).
    function nextLine() {
        var line = [], value = '', match, any = false;
        while (!finished) {
            match = tokens.exec(text);
            if (match === null) {
                finished = true;
                break;
            }
            any = true;
            if (match[1] !== undefined) value = match[1].replace(/""/g, '"');
            else if (match[2] !== undefined) value = match[2];
            else if (match[3] !== undefined) {
                line.push(value);
                value = '';
            } else {
                break;
            }
        }
        if (!any) return null;
        line.push(value);
        return line;
    }
    var lines = [], names, line;
    while (lines.length < MAX_LINES && (line = nextLine()) !== null) {
        if (header && !names) {
            names = line;
            continue;
        }
        if (!header) {
            lines.push(line);
            continue;
        }
        var record = {};
        for (var i = 0; i < names.length; i++) if (names[i] !== '') record[names[i]] = line[i];
        lines.push(record);
    }
    return lines;
}

function CSVJoin(text, fields) {
    var quoted = [];
    for (var i = 0; i < fields.length; i++) quoted.push('"' + String(fields[i]).replace(/"/g, '""') + '"');
    return text + quoted.join(',') + '\r\n';
}

// Evaluates a user script with every other global hidden behind a local
// declaration of the same name; null when it fails.
function loadUserFile(path, keepList) {
    var userFile, declarations = '';
    for (var name in global) {
        if (keepList && search(keepList, name) !== undefined) continue;
        if (/^[A-Za-z_$][\w$]*$/.test(name)) declarations += S('var {0} = undefined;\n', name);
    }
    try {
        var content = File.get(path);
        if (content.substr(0, 3) == '\xEF\xBB\xBF') content = content.substr(3);
        return eval(S('{{0} userFile = {1}}', declarations, content));
    } catch (e) {
        if (typeof $log == 'function') $log('loadUserFile', "Unable to evaluate content of file '{path}'", { path: path });
        else System.print(S("Unable to evaluate content of file '{path}'", { path: path }));
        return null;
    }
}
