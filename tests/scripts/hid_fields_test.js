// Field decoding and encoding: bit positions, widths, signs and scaling.
include('tests/hid_helpers.js');

function hidField(offset, size, min, max, exponent) {
    return { offset: offset, size: size, min: min, max: max, exponent: exponent, count: 4 };
}

test('fields: inject writes the field bits and extract reads them back', function () {
    var layer = new HidLayer({ uid: 'FIELDS' });
    var cases = [
        // element, field number, value, report before, report after (id first)
        [hidField(0, 8, 0, 255), 0, 42, [1, 0], [1, 0x2A]],
        [hidField(8, 16, 0, 65535), 0, 0x1234, [1, 0xEE, 0, 0, 0xEE], [1, 0xEE, 0x34, 0x12, 0xEE]],
        [hidField(4, 4, 0, 15), 0, 0xA, [1, 0x05], [1, 0xA5]],
        [hidField(4, 12, 0, 4095), 0, 0x9AB, [1, 0x0F, 0xF0], [1, 0xBF, 0x9A]],
        [hidField(13, 1, 0, 1), 0, 1, [1, 0, 0], [1, 0, 0x20]],
        [hidField(13, 1, 0, 1), 0, 0, [1, 0xFF, 0xFF], [1, 0xFF, 0xDF]],
        [hidField(0, 4, 0, 15), 2, 3, [1, 0x21, 0xF4], [1, 0x21, 0xF3]],
        [hidField(3, 3, 0, 7), 1, 5, [1, 0, 0], [1, 0x40, 0x01]],
        [hidField(0, 8, -128, 127), 0, -2, [1, 0], [1, 0xFE]],
        [hidField(0, 16, -32768, 32767), 0, -300, [1, 0, 0], [1, 0xD4, 0xFE]],
        [hidField(0, 24, -8388608, 8388607), 0, -1, [1, 0, 0, 0], [1, 0xFF, 0xFF, 0xFF]],
        [hidField(0, 32, -2147483648, 2147483647), 0, -1, [1, 0, 0, 0, 0], [1, 0xFF, 0xFF, 0xFF, 0xFF]],
        [hidField(0, 32, -2147483648, 2147483647), 0, -2147483648, [1, 0, 0, 0, 0], [1, 0, 0, 0, 0x80]],
        [hidField(0, 32, 0, 2147483647), 0, 2147483647, [1, 0, 0, 0, 0], [1, 0xFF, 0xFF, 0xFF, 0x7F]],
        [hidField(4, 32, -2147483648, 2147483647), 0, -2, [1, 0x0F, 0, 0, 0, 0xF0], [1, 0xEF, 0xFF, 0xFF, 0xFF, 0xFF]],
        [hidField(0, 8, 0, 255, -2), 0, 0.29, [1, 0], [1, 29]],
        [hidField(0, 16, 0, 65535, 2), 0, 4500, [1, 0, 0], [1, 45, 0]],
        [hidField(0, 16, -32768, 32767, -1), 0, -23.5, [1, 0, 0], [1, 0x15, 0xFF]],
        [hidField(8, 16, 0, 65535), 0, 0x0102, [1], [1, 0, 0x02, 0x01]]
    ];
    for (var k = 0; k < cases.length; k++) {
        var c = cases[k];
        var after = layer.inject(HidTest.bytes(c[3]), c[0], c[2], c[1]);
        assertEqual(HidTest.codes(after).join(), c[4].join(), 'inject case ' + k);
        var expected = c[0].exponent ? Math.round(c[2] * Math.pow(10, -c[0].exponent)) * Math.pow(10, c[0].exponent) : c[2];
        assertTrue(Math.abs(layer.extract(after, c[0], c[1]) - expected) < 1e-9, 'extract case ' + k + ' gives ' +
            layer.extract(after, c[0], c[1]));
    }
});

test('fields: extract beyond the logical maximum and past the answer', function () {
    var layer = new HidLayer({ uid: 'FIELDS' });
    var cases = [
        // element, report (id first), field number, value
        [hidField(0, 8, 0, 100), [1, 200], 0, -56],
        [hidField(0, 16, 0, 1000), [1, 0xFF, 0xFF], 0, -1],
        [hidField(0, 8, 0, 255), [1, 200], 0, 200],
        [hidField(0, 12, 0, 100), [1, 0xFF, 0x0F], 0, 4095],
        [hidField(0, 16, 0, 100, -1), [1, 0x18, 0xFC], 0, -100],
        [hidField(8, 16, 0, 65535), [1, 0, 0x05], 0, 5],
        [hidField(8, 16, 0, 65535), [1], 0, 0],
        [hidField(0, 1, 0, 1), [1, 0x08], 3, 1],
        [hidField(0, 32, 0, 4294967295), [1, 0xFF, 0xFF, 0xFF, 0xFF], 0, -1]
    ];
    for (var k = 0; k < cases.length; k++)
        assertEqual(layer.extract(HidTest.bytes(cases[k][1]), cases[k][0], cases[k][2]), cases[k][3], 'case ' + k);
    assertEqual(layer.extract(null, hidField(0, 8, 0, 255), 0), false, 'no report');
});
