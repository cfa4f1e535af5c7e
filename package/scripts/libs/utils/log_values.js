// Values in log lines: texts from outside on one line, secrets masked.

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
