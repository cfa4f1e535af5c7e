// Numbers: rounding, random picks and unique ids.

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
