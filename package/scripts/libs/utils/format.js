// Format strings: S fills "{name}" and "{0}" tokens, echo prints what it gives.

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
