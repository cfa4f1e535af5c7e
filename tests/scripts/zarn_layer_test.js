// The vendor object protocol layer against a scripted HID layer: frames
// sent, answers reassembled, secrets kept out of the log.
include('tests/foundation.js');
include('scripts/libs/zarn_layer.js');

// A HID layer whose report 255 answers come from a list of frames (hex
// texts, padded to 256 bytes as the device sends them).
function scriptedLayer(answers) {
    var hidLayer = {
        objectList: { 'UPS.ObjectTransfer': {} }, accessMutex: new Mutex(), sent: [],
        setReport: function (id, frame) { this.sent.push(dumpBin(frame)); },
        getReport: function () {
            if (!answers.length) return null;
            var bytes = answers.shift().split(' ').map(function (h) { return String.fromCharCode(parseInt(h, 16)); }).join('');
            while (bytes.length < 256) bytes += '\u0000';
            return bytes;
        }
    };
    return new ZarnLayer({ hidLayer: hidLayer });
}

test('ZarnLayer: request frames and integer answers', function () {
    var cases = [
        ['channel 3', 0xF80A, 3, ['FF 31 01 04 0A F8 40 07'], 'FF 31 01 02 0A F8', 7],
        ['channel 17 is masked', 0x0001, 17, ['FF 11 01 04 01 00 40 05'], 'FF 11 01 02 01 00', 5],
        ['signed 2 bytes', 0x0101, 0, ['FF 01 01 05 01 01 81 FE FF'], 'FF 01 01 02 01 01', -2],
        ['unsigned 2 bytes', 0x0101, 0, ['FF 01 01 05 01 01 80 FE FF'], 'FF 01 01 02 01 01', 65534],
        ['signed 4 bytes', 0x0102, 0, ['FF 01 01 07 02 01 C1 FF FF FF FF'], 'FF 01 01 02 02 01', -1]
    ];
    for (var i = 0; i < cases.length; i++) {
        var c = cases[i], layer = scriptedLayer(c[3]);
        var r = layer.readMono(c[1], c[2]);
        assertEqual(layer.device.hidLayer.sent.join('|'), c[4], c[0] + ': request');
        assertEqual([r.type, r.value].join(), 'I,' + c[5], c[0] + ': value');
    }
    var both = scriptedLayer(['FF 01 02 0A 01 01 81 FE FF 01 01 80 FE FF']).read(0x0101, 2);
    assertEqual(both.map(function (o) { return o.value; }).join(), '65534,65534', 'read takes integers unsigned');
    var none = scriptedLayer([]).readMono(0x0200);
    assertEqual([none.type, none.value, none.size].join(), 'No response,,0', 'no answer');
    var short = scriptedLayer(['FF 01 01 03 00 02 80 05']).readMono(0x0200);
    assertEqual(short.type, 'No response', 'an integer cut short by DataLength');
});

test('ZarnLayer: blocks across frames take exactly their size, never the padding', function () {
    var first = 'FF 01 01 0F 0A F8 FF 0E 00 41 42 43 44 45 46 47 48 49 4A';
    var layer = scriptedLayer([first, 'FF 01 01 06 4B 4C 4D 4E 58 58']);
    var r = layer.readMono(0xF80A);
    assertEqual([r.type, r.size, r.value, r.error].join('|'), 'B|14|ABCDEFGHIJKLMN|', 'reassembled');
    var cut = scriptedLayer([first]).readMono(0xF80A);
    assertEqual(cut.value, 'ABCDEFGHIJ', 'what arrived');
    assertEqual(cut.error, 'Unable to retrieve full data block: attended: 14 bytes / received: 10 bytes', 'incomplete');
    var all = scriptedLayer(['FF 01 02 08 00 01 40 07 01 01 40 09']).read(0x0100, -1);
    assertEqual(JSON.stringify(all), '[{"ID":256,"type":"I","size":1,"value":7},{"ID":257,"type":"I","size":1,"value":9}]',
        'read -1 stops at the end of the data, not in the padding');
});

test('ZarnLayer: writes in chunks of 252 bytes under one lock; a wrong format sends nothing', function () {
    var layer = scriptedLayer([]), sent = layer.device.hidLayer.sent;
    layer.writeMono(0x0430, 'B', new Array(301).join('x'));
    assertEqual(sent.length, 2, 'two frames');
    assertEqual(sent[0].substr(0, 29), 'FF 01 11 FC 30 04 FF 2C 01 78', 'first frame: 252 bytes');
    assertEqual(sent[1].substr(0, 11), 'FF 01 11 35', 'second frame: 53 bytes');
    sent.length = 0;
    layer.writeMono(0x0100, 'I2', -2, 1);
    assertEqual(sent.join(), 'FF 11 11 05 00 01 80 FE FF', 'a negative number in two bytes');
    assertEqual(layer.writeMono(0x0100, 'I3', 1), "Error!!! Wrong format: 'I3'", 'wrong format');
    assertEqual(sent.length, 1, 'nothing more sent');
    var skipped = [];
    layer.setTracker(function (t) { skipped.push(t.op); return false; });
    layer.writeMono(0x0100, 'I1', 1);
    assertEqual([sent.length, skipped.join()].join(), '1,write', 'a falsy tracker answer skips the chunk');
});

test('ZarnLayer: the access mutex is released after a failing transfer', function () {
    var layer = scriptedLayer([]);
    layer.device.hidLayer.getReport = function () { throw 'Unable to send request'; };
    assertThrows(function () { layer.readMono(1); }, null, 'the failure reaches the caller');
    var mutex = layer.device.hidLayer.accessMutex;
    assertTrue(mutex.lock(), 'lockable again');
    mutex.unlock();
    var logged = captureLogs(function () {
        scriptedLayer(['FF 01 02 0D 01 E5 FF 08 00 73 65 63 72 65 74 21 21']).read(0xE501, 1);
    });
    assertTrue(/0xE501: B 8 \*\*\*/.test(logged.join()) && !/73 65/.test(logged.join()), 'password masked: ' + logged);
});
