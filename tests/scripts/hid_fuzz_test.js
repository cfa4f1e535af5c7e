// The parser over random and mutated report descriptors (20 000, or
// TARVO_FUZZ_COUNT for a longer run): it ends each with its own error text or
// a consistent (partial) object list, never with an engine error, a hang or a
// report too long to transfer.
include('tests/hid_helpers.js');

var HID_FUZZ_COUNT = Number(envp.TARVO_FUZZ_COUNT) || 20000;

// Deterministic, so a failing descriptor can be made again from its number.
function HidFuzzRandom(seed) {
    var state = seed >>> 0 || 1;
    this.next = function (range) {
        state ^= state << 13;
        state >>>= 0;
        state ^= state >>> 17;
        state ^= state << 5;
        state >>>= 0;
        return state % range;
    };
}

// Item codes weighted towards usages and main items, so that many
// descriptors build elements before they go wrong; 0xFC is a long item.
var HID_FUZZ_CODES = [0x08, 0x08, 0x08, 0x08, 0xB0, 0xB0, 0x80, 0x90, 0xA0, 0xA0, 0xC0, 0xC0, 0x04, 0x14, 0x24, 0x34, 0x54,
    0x64, 0x74, 0x74, 0x84, 0x94, 0x94, 0x78, 0xFC];
var HID_FUZZ_VALUES = [0, 1, 2, 3, 7, 8, 16, 32, 0x30, 0x7F, 0x80, 0x81, 0xE6, 0xFF, 0x84, 0x85, 0xFFFF, 0x7FFF, 0x8000,
    0x00F0D121, 0xFFFF0068, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF];
var HID_FUZZ_DATA_LENGTHS = [0, 1, 2, 4];

// A plausible descriptor: items of the HID vocabulary with telling values.
// One random number decides each item: code, size bits and value.
function hidFuzzItems(random, items) {
    var codes = [];
    for (var k = 0; k < items; k++) {
        var r = random.next(0x40000000), sizeBits = r & 3;
        var value = (r >> 2) % 4 ? HID_FUZZ_VALUES[(r >> 4) % HID_FUZZ_VALUES.length] : (r >> 4) & 0xFFFF;
        codes.push(HID_FUZZ_CODES[(r >> 20) % HID_FUZZ_CODES.length] | sizeBits);
        for (var b = 0; b < HID_FUZZ_DATA_LENGTHS[sizeBits]; b++) codes.push((value >>> (8 * b)) & 0xFF);
    }
    return String.fromCharCode.apply(null, codes);
}

function hidFuzzBytes(random, n) {
    var codes = [];
    for (var k = 0; k < n; k++) codes.push(random.next(256));
    return String.fromCharCode.apply(null, codes);
}

// A small but complete UPS descriptor to mutate.
var HID_FUZZ_SEED = HidTest.descriptor([
    ['PAGE', 0x84], ['USAGE', 0x04], ['COLLECTION', 1], ['USAGE', 0x24], ['COLLECTION', 0],
    ['REP_ID', 1], ['USAGE', 0xFE], ['LOG_MAX', 255, 2], ['REP_SIZE', 8], ['REP_COUNT', 1], ['FEATURE', 0x02],
    ['REP_ID', 2], ['PAGE', 0x85], ['USAGE', 0x66], ['UNIT', 0x00001001, 4], ['EXPONENT', 0x0E], ['FEATURE', 0x82],
    ['USAGE', 0x008400D0, 4], ['USAGE', 0x44], ['REP_SIZE', 1], ['REP_COUNT', 6], ['INPUT', 0x83],
    ['USAGE', 0x84], ['USAGE', 0x20], ['COLLECTION', 0x82], ['USAGE', 0xFFFF0068, 4], ['LOG_MIN', 0x80000000, 4],
    ['REP_SIZE', 32], ['REP_COUNT', 1], ['OUTPUT', 0x02], ['END_COLLECTION'],
    ['END_COLLECTION'], ['END_COLLECTION']
]);

function hidFuzzMutate(random, bytes) {
    var edits = 1 + random.next(4);
    for (var k = 0; k < edits; k++) {
        var at = random.next(bytes.length + 1);
        switch (random.next(4)) {
        case 0: bytes = bytes.substring(0, at) + hidFuzzBytes(random, 1) + bytes.substring(at + 1); break;
        case 1: bytes = bytes.substring(0, at); break;
        case 2: bytes = bytes.substring(0, at) + hidFuzzBytes(random, 1 + random.next(6)) + bytes.substring(at); break;
        default: bytes = bytes.substring(0, at) + bytes.substring(at, at + 1 + random.next(12)) + bytes.substring(at);
        }
    }
    return bytes;
}

// What any parse must leave behind, complete or not.
function hidFuzzCheck(layer) {
    var device = layer.device, withPath = 0;
    if (!(layer.maxReportLength >= 1 && layer.maxReportLength <= 0xFFFF)) return 'maxReportLength ' + layer.maxReportLength;
    for (var key in device.reportList) {
        var list = device.reportList[key], end = 0;
        for (var k = 0; k < list.length; k++) {
            var entry = list[k];
            if (entry.offset !== end) return key + ' entry ' + k + ' at ' + entry.offset + ', expected ' + end;
            end = entry.offset + entry.size * entry.count;
            if (Math.ceil(end / 8) + 1 > layer.maxReportLength) return key + ' longer than maxReportLength';
            if (entry.path === undefined) continue;
            withPath++;
            if (key.charAt(0) == 'F' && !device.objectList[entry.path]) return entry.path + ' missing from objectList';
        }
    }
    return withPath === device.objectCount ? '' : 'objectCount ' + device.objectCount + ' for ' + withPath;
}

test('fuzz: ' + HID_FUZZ_COUNT + ' random and mutated descriptors', function () {
    var random = new HidFuzzRandom(20260314);
    var layer = new HidLayer({ uid: 'FUZZ' });
    var errors = 0, elements = 0;
    var quiet = $log;
    $log = function () {};
    try {
        for (var n = 0; n < HID_FUZZ_COUNT; n++) {
            var kind = n % 4, bytes;
            if (kind === 0) bytes = hidFuzzBytes(random, random.next(40));
            else if (kind === 1) bytes = hidFuzzItems(random, 1 + random.next(16));
            else bytes = hidFuzzMutate(random, kind === 2 ? HID_FUZZ_SEED : hidFuzzItems(random, 1 + random.next(16)));
            try {
                layer.parseReportDescriptor(bytes);
            } catch (e) {
                if (typeof e != 'string') throw new Error('descriptor ' + n + ' [' + dumpBin(bytes) + ']: ' + e);
                errors++;
            }
            var fault = hidFuzzCheck(layer);
            if (fault) throw new Error('descriptor ' + n + ' [' + dumpBin(bytes) + ']: ' + fault);
            elements += layer.device.objectCount;
        }
    } finally {
        $log = quiet;
    }
    assertTrue(errors > HID_FUZZ_COUNT / 20 && elements > HID_FUZZ_COUNT / 2, 'the descriptors reach both ends: ' + errors + ' errors, ' + elements + ' elements');
});
