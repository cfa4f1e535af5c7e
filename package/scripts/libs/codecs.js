// Encoders every subsystem shares: UTF-8, Base64, digests, HMAC, query
// strings, CRC-16 and UUIDs. Most delegate to the native File.codec; all
// inputs and outputs are byte strings unless a member says otherwise.
var Codecs = (function () {
    var CHUNK = 4096;

    // Builds a string from character codes without one concatenation per code.
    function fromCodes(codes) {
        var parts = [];
        for (var i = 0; i < codes.length; i += CHUNK)
            parts.push(String.fromCharCode.apply(null, codes.slice(i, i + CHUNK)));
        return parts.join('');
    }

    function hexToBytes(hexText) {
        var codes = [];
        for (var i = 0; i + 1 < hexText.length; i += 2) codes.push(parseInt(hexText.substr(i, 2), 16));
        return fromCodes(codes);
    }

    function sha1Bytes(bytes) {
        return hexToBytes(File.codec(1, bytes));
    }

    function xorBytes(bytes, mask) {
        var codes = [];
        for (var i = 0; i < bytes.length; i++) codes.push(bytes.charCodeAt(i) ^ mask);
        return fromCodes(codes);
    }

    var Utf8 = {
        // Surrogate pairs become two three-byte sequences, one per unit.
        encode: function (text) {
            text = String(text).replace(/\r\n/g, '\n');
            if (/^[\x00-\x7f]*$/.test(text)) return text;
            var codes = [];
            for (var i = 0; i < text.length; i++) {
                var c = text.charCodeAt(i);
                if (c < 0x80) {
                    codes.push(c);
                } else if (c < 0x800) {
                    codes.push(0xC0 | (c >> 6), 0x80 | (c & 63));
                } else {
                    codes.push(0xE0 | (c >> 12), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
                }
            }
            return fromCodes(codes);
        },

        // Rejects nothing: a byte that cannot start a two-byte sequence
        // starts a three-byte one, and bytes missing at the end count as 0.
        decode: function (bytes) {
            if (typeof bytes != 'string') return '';
            if (/^[\x00-\x7f]*$/.test(bytes)) return bytes;
            var codes = [];
            for (var i = 0; i < bytes.length;) {
                var c = bytes.charCodeAt(i);
                if (c < 0x80) {
                    codes.push(c);
                    i += 1;
                } else if (c >= 0xC0 && c <= 0xDF) {
                    codes.push(((c & 31) << 6) | (bytes.charCodeAt(i + 1) & 63));
                    i += 2;
                } else {
                    codes.push(((c & 15) << 12) | ((bytes.charCodeAt(i + 1) & 63) << 6) | (bytes.charCodeAt(i + 2) & 63));
                    i += 3;
                }
            }
            return fromCodes(codes);
        }
    };

    var Base64 = {
        encode: function (bytes) { return File.codec(16, bytes); },
        decode: function (text) { return File.codec(17, text); }
    };

    // Password-derived key without salt: kept for compatibility only, never for secrets.
    var AES = {
        encode: function (bytes, password) { return File.codec(16, File.codec(8, bytes, password)); },
        decode: function (text, password) { return File.codec(9, File.codec(17, text), password); }
    };

    var SHA1 = {
        encode: function (bytes) { return File.codec(1, bytes); }
    };

    var SHA256 = {
        encode: function (bytes) { return File.codec(3, bytes).toUpperCase(); }
    };

    var HMAC_BLOCK = 64;
    var HMAC = {
        encode: function (key, data) {
            if (typeof key != 'string') return false;
            if (key.length > HMAC_BLOCK) key = sha1Bytes(key);
            while (key.length < HMAC_BLOCK) key += '\x00';
            var inner = sha1Bytes(xorBytes(key, 0x36) + String(data));
            return File.codec(1, xorBytes(key, 0x5C) + inner);
        }
    };

    var URL = {
        encode: function (object) {
            if (!object) return '';
            var pairs = [];
            for (var key in object) {
                var name = encodeURIComponent(key), value = object[key];
                if (value === undefined) {
                    pairs.push(name + '=');
                } else if (isArray(value)) {
                    if (!value.length) pairs.push(name + '=');
                    for (var i = 0; i < value.length; i++)
                        pairs.push(name + '=' + (value[i] === undefined ? '' : encodeURIComponent(value[i])));
                } else if (typeof value != 'object' && typeof value != 'function') {
                    pairs.push(name + '=' + encodeURIComponent(value));
                }
            }
            return pairs.join('&');
        },

        // A name seen again turns into an array of its values unless overwrite
        // is true; a part without "=" has the empty value.
        decode: function (query, overwrite) {
            var result = {};
            if (!query) return result;
            var parts = String(query).split('&');
            for (var i = 0; i < parts.length; i++) {
                var pieces = parts[i].split('=');
                var name = decodeURIComponent(pieces[0]);
                var value = pieces.length > 1 ? decodeURIComponent(pieces[1]) : '';
                if (overwrite === true || !result.hasOwnProperty(name)) result[name] = value;
                else if (isArray(result[name])) result[name].push(value);
                else result[name] = [result[name], value];
            }
            return result;
        }
    };

    // CRC-16/CCITT-FALSE; a long block can be taken in several calls by
    // passing the previous result back as a number.
    var CRC16CCITT = {
        count: 0,
        encode: function (bytes, previous) {
            var crc;
            if (previous === undefined || previous === null) {
                crc = 0xFFFF;
                CRC16CCITT.count = 0;
            } else {
                crc = previous & 0xFFFF;
            }
            for (var i = 0; i < bytes.length; i++) {
                crc ^= (bytes.charCodeAt(i) & 0xFF) << 8;
                for (var bit = 0; bit < 8; bit++) crc = (crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1) & 0xFFFF;
                CRC16CCITT.count++;
            }
            return hex(crc);
        }
    };

    var UUID = {
        // undefined when the text is not 32 hexadecimal digits once the dashes are gone.
        get: function (text) {
            if (text === undefined) text = SHA1.encode(String(Date.now()) + String(Math.random())).substr(0, 32);
            var raw = String(text).replace(/-/g, '');
            if (!/^[0-9a-fA-F]{32}$/.test(raw)) return undefined;
            var uuid = [raw.substr(0, 8), raw.substr(8, 4), raw.substr(12, 4), raw.substr(16, 4), raw.substr(20, 12)].join('-');
            var u64 = Base64.encode(hexToBytes(raw)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
            return { uuid: uuid, u64: u64, raw: raw };
        }
    };

    return {
        Utf8: Utf8,
        Base64: Base64,
        AES: AES,
        SHA1: SHA1,
        SHA256: SHA256,
        HMAC: HMAC,
        URL: URL,
        CRC16CCITT: CRC16CCITT,
        UUID: UUID
    };
})();
