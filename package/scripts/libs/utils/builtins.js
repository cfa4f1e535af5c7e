// Extensions of the engine's String, Date and Error.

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
