// Byte strings: numbers in and out of bytes, texts out of them.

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
