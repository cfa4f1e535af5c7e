// The maker's object protocol over feature report 255: frames requests,
// reassembles answers that span several frames, and holds the device's
// access mutex for a whole exchange so that two threads never mix frames.
function ZarnLayer(device) {
    this.device = device;
    this.tracker = null;
    var hidLayer = device.hidLayer;
    // Report lengths come from the report descriptor.
    if (!hidLayer.objectList || !Object.keys(hidLayer.objectList).length) hidLayer.initObjectList();
}

ZarnLayer.REPORT_ID = 0xFF;
ZarnLayer.ZARN_MODE = 0x01;
ZarnLayer.READ_MONO = 0x01;
ZarnLayer.READ_INCREMENTAL = 0x02;
ZarnLayer.WRITE_MONO = 0x11;
ZarnLayer.FORMAT_I1 = 0x40;
ZarnLayer.FORMAT_I2 = 0x80;
ZarnLayer.FORMAT_I4 = 0xC0;
ZarnLayer.FORMAT_Bx = 0xFF;
ZarnLayer.MAX_DATA = 252;
// Secrets: their values never reach a log.
ZarnLayer.SECRET_IDS = { 0xE501: true, 0xE502: true };
ZarnLayer.WRITE_FORMATS = { I1: ZarnLayer.FORMAT_I1, I2: ZarnLayer.FORMAT_I2, I4: ZarnLayer.FORMAT_I4, B: ZarnLayer.FORMAT_Bx };

ZarnLayer.mode = function (channel) {
    return ((getParam(channel, 0) & 0x0F) << 4) | ZarnLayer.ZARN_MODE;
};

// 1, 2 or 4 bytes from bits 7 and 6 of an integer format.
ZarnLayer.integerSize = function (format) {
    return [0, 1, 2, 4][(format >> 6) & 0x03];
};

ZarnLayer.frame = function (action, channel, data) {
    return numToBin(1, ZarnLayer.REPORT_ID) + numToBin(1, ZarnLayer.mode(channel)) + numToBin(1, action) +
        numToBin(1, data.length) + data;
};

// The R255Data of a frame: exactly DataLength bytes, never the padding.
ZarnLayer.frameData = function (frame) {
    if (!frame || frame.length <= 4) return '';
    return frame.substr(4, frame.charCodeAt(3));
};

ZarnLayer.shown = function (id, value) {
    return ZarnLayer.SECRET_IDS[id] ? '***' : value;
};

ZarnLayer.prototype.setTracker = function (tracker) {
    this.tracker = tracker || null;
};

ZarnLayer.prototype.track = function (op, channel, bin) {
    if (!this.tracker) return true;
    try {
        return this.tracker({ op: op, ch: channel, bin: bin });
    } catch (e) {
        $log('ZarnLayer', 'Error: ZARN tracker: {error}', { error: errorText(e) });
        return true;
    }
};

// Runs body holding the HID layer's access mutex (re-entrant), released on every exit.
ZarnLayer.prototype.exchange = function (body) {
    var mutex = this.device.hidLayer.accessMutex, locked = mutex.lock();
    try {
        return body.call(this);
    } finally {
        if (locked) mutex.unlock();
    }
};

ZarnLayer.prototype.send = function (frame) {
    this.device.hidLayer.setReport(ZarnLayer.REPORT_ID, frame, 0);
};

ZarnLayer.prototype.receive = function () {
    return this.device.hidLayer.getReport(ZarnLayer.REPORT_ID);
};

// A single-object read; action READ_MONO or READ_INCREMENTAL.
ZarnLayer.prototype.readSingle = function (action, id, channel, tracked) {
    channel = getParam(channel, 0);
    var request = ZarnLayer.frame(action, channel, numToBin(2, id, true));
    return this.exchange(function () {
        this.send(request);
        var answer = this.receive(), data = ZarnLayer.frameData(answer);
        var result = { ID: id, format: null, type: 'No response', size: 0, value: null };
        if (data.length < 3) return result;
        result.ID = binToNum(data, 0, 2, true);
        result.format = data.charCodeAt(2);
        if (result.format == ZarnLayer.FORMAT_Bx) {
            this.readBlock(result, data);
            if (tracked) this.track('read', channel, result.value);
        } else {
            var size = ZarnLayer.integerSize(result.format);
            if (data.length < 3 + size) return result;
            result.type = 'I';
            result.size = size;
            result.value = binToNum(data, 3, result.size, true);
            if (result.format & 0x01) result.value = toSigned(result.value, result.size);
            if (tracked) this.track('read', channel, answer);
        }
        return result;
    });
};

// A block's bytes from the first frame on, completed by continuation frames.
ZarnLayer.prototype.readBlock = function (result, data) {
    result.type = 'B';
    result.size = binToNum(data, 3, 2, true);
    var value = data.substr(5);
    while (value.length < result.size) {
        var more = ZarnLayer.frameData(this.receive());
        if (!more) {
            result.error = S('Unable to retrieve full data block: attended: {0} bytes / received: {1} bytes',
                result.size, value.length);
            break;
        }
        value += more;
    }
    result.value = value.substr(0, result.size);
};

ZarnLayer.prototype.readMono = function (id, channel) {
    return this.readSingle(ZarnLayer.READ_MONO, id, channel, true);
};

ZarnLayer.prototype.readIncremental = function (id, channel) {
    return this.readSingle(ZarnLayer.READ_INCREMENTAL, id, channel, false);
};

// count objects from id on (-1: until the device sends no more).
ZarnLayer.prototype.read = function (id, count, channel) {
    count = getParam(count, 1);
    channel = getParam(channel, 0);
    var action = count == 1 ? ZarnLayer.READ_MONO : ZarnLayer.READ_INCREMENTAL;
    var request = ZarnLayer.frame(action, channel, numToBin(2, id, true));
    return this.exchange(function () {
        var objects = [], buffered = '', layer = this;
        // n bytes of the object stream, or null once it has ended.
        function take(n) {
            while (buffered.length < n) {
                var more = ZarnLayer.frameData(layer.receive());
                if (!more) return null;
                buffered += more;
            }
            var bytes = buffered.substr(0, n);
            buffered = buffered.substr(n);
            return bytes;
        }
        try {
            this.send(request);
            while (count == -1 || objects.length < count) {
                var head = take(3);
                if (head === null) break;
                var object = { ID: binToNum(head, 0, 2, true), type: 'I', size: 0, value: null };
                var format = head.charCodeAt(2), size;
                if (format == ZarnLayer.FORMAT_Bx) {
                    if ((size = take(2)) === null) break;
                    object.type = 'B';
                    object.size = binToNum(size, 0, 2, true);
                    if ((object.value = take(object.size)) === null) break;
                } else {
                    object.size = ZarnLayer.integerSize(format);
                    if ((size = take(object.size)) === null) break;
                    object.value = binToNum(size, 0, object.size, true);
                }
                objects.push(object);
                $log('+ZarnLayer', 'Read ZARN object 0x{id}: {type} {size} {value}', { id: hex(object.ID, 4),
                    type: object.type, size: object.size, value: ZarnLayer.shown(object.ID, dumpBin(String(object.value))) });
            }
        } catch (e) {
            $log('ZarnLayer', 'Error: Read ZARN: {e:1}', { e: e });
        }
        return objects;
    });
};

// Writes one object; no acknowledgement is read. The whole write holds the
// access mutex, so that no exchange of another thread cuts it in two.
ZarnLayer.prototype.writeMono = function (id, format, value, channel) {
    if (!hasOwn(ZarnLayer.WRITE_FORMATS, format)) return S("Error!!! Wrong format: '{0}'", format);
    channel = getParam(channel, 0);
    var code = ZarnLayer.WRITE_FORMATS[format], object = numToBin(2, id, true) + numToBin(1, code);
    if (format == 'B') {
        value = String(value);
        object += numToBin(2, value.length, true) + value;
    } else {
        var bytes = Number(format.charAt(1)), number = Number(value);
        if (number < 0) number += Math.pow(2, 8 * bytes);
        object += numToBin(bytes, number, true);
    }
    this.exchange(function () {
        for (var at = 0; at < object.length; at += ZarnLayer.MAX_DATA) {
            var chunk = object.substr(at, ZarnLayer.MAX_DATA);
            if (this.track('write', channel, chunk)) this.send(ZarnLayer.frame(ZarnLayer.WRITE_MONO, channel, chunk));
        }
    });
};
