// Text formats: CSV lines in and out; XML, which the engine cannot read.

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
