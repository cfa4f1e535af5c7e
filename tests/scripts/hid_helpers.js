// Shared by the HID layer tests: a report-descriptor writer and a scripted
// stand-in for the USB connection that logs every control transfer.
include('tests/foundation.js');
include('scripts/libs/hid_layer.js');
include('scripts/libs/hid_usages.js');

var HidTest = {
    // [['PAGE', 0x84], ['USAGE', 4], ['COLLECTION', 1], ...] to descriptor
    // bytes; a third entry forces the data length (0, 1, 2 or 4).
    descriptor: function (items) {
        var bytes = '';
        for (var k = 0; k < items.length; k++) {
            var name = items[k][0], value = items[k][1], length = items[k][2];
            if (length === undefined) length = value === undefined ? 0 : HidTest.dataLength(value);
            bytes += String.fromCharCode(HidLayer.items[name] | [0, 1, 2, 0, 3][length]);
            var unsigned = value < 0 ? value + Math.pow(2, 8 * length) : value;
            for (var b = 0; b < length; b++) bytes += String.fromCharCode(Math.floor(unsigned / Math.pow(256, b)) & 0xFF);
        }
        return bytes;
    },

    dataLength: function (value) {
        if (value >= -0x80 && value <= 0xFF) return 1;
        if (value >= -0x8000 && value <= 0xFFFF) return 2;
        return 4;
    },

    bytes: function (codes) {
        var out = '';
        for (var k = 0; k < codes.length; k++) out += String.fromCharCode(codes[k]);
        return out;
    },

    codes: function (bytes) {
        var out = [];
        for (var k = 0; k < bytes.length; k++) out.push(bytes.charCodeAt(k));
        return out;
    },

    // The lines logged while body runs, debug modules left out.
    logs: function (body) {
        return captureLogs(body).filter(function (line) { return line.charAt(0) != '+'; });
    },

    // A layer over a parsed descriptor with no device behind it.
    parsed: function (items) {
        var layer = new HidLayer({ uid: 'PARSED' });
        layer.parseReportDescriptor(HidTest.descriptor(items));
        return layer;
    },

    // The elements of one report as "path@offset/size x count" texts.
    layout: function (device, key) {
        var out = [], list = device.reportList[key] || [];
        for (var k = 0; k < list.length; k++)
            out.push((list[k].path || '-') + '@' + list[k].offset + '/' + list[k].size + 'x' + list[k].count);
        return out.join(' ');
    },

    utf16: function (text) {
        var out = String.fromCharCode(2 + 2 * text.length, 3);
        for (var k = 0; k < text.length; k++) out += String.fromCharCode(text.charCodeAt(k) & 0xFF, text.charCodeAt(k) >> 8);
        return out;
    },

    // A connected device whose connection answers from a script model:
    // reports[n] is the report n (id first); answers[n], when set, is a queue
    // of GET_REPORT answers used before it. Every transfer lands in log.
    fakeDevice: function (descriptorItems, reports) {
        var model = {
            log: [], reports: reports || {}, answers: {}, strings: {}, failing: {}, opened: 0, closed: 0,
            reportDescriptor: HidTest.descriptor(descriptorItems),
            deviceDescriptor: HidTest.bytes([18, 1, 0, 2, 0, 0, 0, 64, 0x34, 0x12, 0x78, 0x56, 0x00, 0x01, 1, 2, 3, 1])
        };
        model.send = function (device, request) {
            model.log.push(request);
            var kind = request.request, type = request.value >> 8, id = request.value & 0xFF;
            if (model.failing[kind]) throw new Error(model.failing[kind]);
            if (kind == 0x06) return model.descriptorAnswer(type, id, request);
            if (kind == 0x01) {
                var queue = model.answers[id];
                return (queue && queue.length ? queue.shift() : model.reports[id]).substring(0, request.length);
            }
            // Devices take whole reports only.
            if (kind == 0x09) {
                if (request.bytes.length != model.reports[id].length) throw new Error('not a whole report');
                model.reports[id] = request.bytes;
                return request.bytes;
            }
            throw new Error('unexpected request ' + kind);
        };
        model.descriptorAnswer = function (type, index, request) {
            if (type == 0x01) return model.deviceDescriptor;
            if (type == 0x03) return HidTest.utf16(model.strings[index] || '');
            var size = model.reportDescriptor.length;
            if (type == 0x21) return HidTest.bytes([9, 0x21, 0x11, 1, 0, 1, 0x22, size & 0xFF, size >> 8]);
            return model.reportDescriptor.substr(request.index, request.length);
        };
        model.open = function () {
            model.opened++;
            return true;
        };
        model.close = function () {
            model.closed++;
            return true;
        };
        model.transfers = function (kind) {
            var n = 0;
            for (var k = 0; k < model.log.length; k++) if (model.log[k].request == kind) n++;
            return n;
        };
        return { uid: 'FAKE', connected: true, connection: model };
    }
};
