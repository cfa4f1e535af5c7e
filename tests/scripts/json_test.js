// JSON.encode and JSON.decode: the compact form, dates, and decoding that
// parses without ever evaluating.
include('tests/foundation.js');

test('json: encode forms', function () {
    var cases = [
        [[1, undefined, 2, function () {}, null], '[1,2,null]'],
        [{ a: 1, f: function () {}, u: undefined, n: null }, '{"a":1,"n":null}'],
        ['tab\there', '"tab\\there"'],
        ['\x01\x1f"\\\b\f\n\r', '"\\u0001\\u001f\\"\\\\\\b\\f\\n\\r"'],
        ['\u00e9\u2028', '"\u00e9\u2028"'],
        [NaN, 'null'],
        [-Infinity, 'null'],
        [undefined, 'null'],
        [true, 'true'],
        [new Date(1700000000123), '(new Date(1700000000123))'],
        [{ 'quote"key': [{}] }, '{"quote\\"key":[{}]}']
    ];
    for (var i = 0; i < cases.length; i++) assertEqual(JSON.encode(cases[i][0]), cases[i][1], 'case ' + i);
});

test('json: encode takes own properties only', function () {
    function Point() { this.x = 1; }
    Point.prototype.y = 2;
    assertEqual(JSON.encode(new Point()), '{"x":1}');
});

test('json: dates come back from the encoded form', function () {
    var decoded = JSON.decode(JSON.encode({ when: new Date(1234), list: [new Date(-5)], text: '(new Date(9))' }));
    assertTrue(decoded.when instanceof Date, 'a Date');
    assertEqual(decoded.when.getTime(), 1234);
    assertEqual(decoded.list[0].getTime(), -5, 'inside an array, before 1970');
    assertEqual(decoded.text, '(new Date(9))', 'the form inside a string stays text');
    assertEqual(JSON.decode(' (new Date(7)) ').getTime(), 7, 'a whole value with blanks around');
    assertTrue(isNaN(JSON.decode(JSON.encode(new Date(NaN))).getTime()), 'an invalid date');
});

test('json: decode reads JSON text', function () {
    assertEqual(JSON.decode(undefined), undefined);
    assertEqual(JSON.stringify(JSON.decode('{"a":[1,"x",true,null],"b":{"c":-1.5e3}}')), '{"a":[1,"x",true,null],"b":{"c":-1500}}');
    var long = new Array(20001).join('x');
    assertEqual(JSON.decode('["' + long + '\\"", (new Date(1))]')[0].length, 20001, 'a long string beside a date');
});

test('json: decode never evaluates', function () {
    global.decodeProbe = 0;
    var texts = ['x=1', '(this.decodeProbe=1)', 'decodeProbe++', '(function(){decodeProbe=1})()', 'decodeProbe',
        '{"a": (decodeProbe=1)}', '(new Date(decodeProbe=1))', "{'a': 1}", '[1,]', ''];
    for (var i = 0; i < texts.length; i++) {
        assertThrows(function () { JSON.decode(texts[i]); }, function (e) { return e instanceof SyntaxError; }, texts[i]);
    }
    assertEqual(global.decodeProbe, 0, 'nothing ran');
    assertEqual(typeof global.x, 'undefined', 'no global was made');
});

test('json: parse rejects single quotes with a SyntaxError', function () {
    assertThrows(function () { JSON.parse("{'a': 1}"); }, function (e) { return e instanceof SyntaxError; });
});

// Strings parsed from bytes are byte strings holding UTF-8, whether the
// character came raw or escaped.
test('json: parseBytes gives every escape its UTF-8 bytes and refuses a lone surrogate', function () {
    var cases = [
        ['"UPS \\u0122 room"', 'UPS \xc4\xa2 room'],
        ['"caf\\u00e9 \\u20ac \\u4e2d \\ud83d\\ude00"', 'caf\xc3\xa9 \xe2\x82\xac \xe4\xb8\xad \xf0\x9f\x98\x80'],
        ['"\\uD83D\\uDE00"', '\xf0\x9f\x98\x80'],
        ['"caf\xc3\xa9"', 'caf\xc3\xa9'],
        ['"\\u0041\\u0000\\u001f\\"\\\\"', 'A\x00\x1f"\\'],
        ['"\\\\u0122"', '\\u0122'],
        ['{"\\u00e9": "\\u00e9"}', { '\xc3\xa9': '\xc3\xa9' }]
    ];
    for (var i = 0; i < cases.length; i++)
        assertEqual(JSON.stringify(JSON.parseBytes(cases[i][0])), JSON.stringify(cases[i][1]), cases[i][0]);
    var lone = ['"\\ud83d"', '"\\ude00"', '"a\\ud83d\\u0041"', '"\\ude00\\ud83d"'];
    for (var j = 0; j < lone.length; j++) {
        assertThrows(function () { JSON.parseBytes(lone[j]); },
            function (e) { return e instanceof SyntaxError && /lone surrogate/.test(e.message); }, lone[j]);
    }
    assertEqual(JSON.decode('["\\u00e9", (new Date(3))]')[0], '\xc3\xa9', 'decode reads bytes too');
});

test('json: decode takes a date beside a string of many escapes', function () {
    var escapes = new Array(8001).join('\\n');
    var decoded = JSON.decode('[(new Date(1)),"' + escapes + '"]');
    assertEqual(decoded[0].getTime(), 1);
    assertEqual(decoded[1], new Array(8001).join('\n'));
    var quoted = JSON.decode('["\\"(new Date(5))\\\\", (new Date(6)), "\\\\\\"(new Date(7))"]');
    assertEqual(quoted[0], '"(new Date(5))\\', 'an escaped quote does not end the string');
    assertEqual(quoted[1].getTime(), 6);
    assertEqual(quoted[2], '\\"(new Date(7))');
    assertThrows(function () { JSON.decode('[(new Date(1)) (new Date(2))]'); }, function (e) { return e instanceof SyntaxError; });
});

test('json: parseBytes reads past a byte order mark and says where a text breaks', function () {
    assertEqual(JSON.stringify(JSON.parseBytes('\xEF\xBB\xBF{"a": "\\u00e9"}')), JSON.stringify({ a: '\xc3\xa9' }));
    var cases = [
        ['{"protection": {"shutdownTimer": 300, ', 'line 1, column 39 (the end of the text, after byte 38)'],
        ['', 'line 1, column 1 (the end of the text, after byte 0)'],
        ['\x00', 'line 1, column 1 (byte 1: 0x00)'],
        ['{\n  "a": 1,\n  "b": x\n}', "line 3, column 8 (byte 20: 'x')"],
        ['\xEF\xBB\xBF{"a" 1}', "line 1, column 6 (byte 9: '1')"],
        ['{"a": "\\u00e9\\u00e9", "b": \'c\'}', "line 1, column 28 (byte 28: ''')"],
        ['["\\u0041", "\\ud83d"]', "line 1, column 13 (byte 13: '\\')"]
    ];
    for (var i = 0; i < cases.length; i++) {
        var message;
        try {
            JSON.parseBytes(cases[i][0]);
        } catch (error) {
            assertTrue(error instanceof SyntaxError, cases[i][0]);
            message = error.message;
        }
        assertTrue(message && message.indexOf(' at ' + cases[i][1]) > 0, JSON.stringify(cases[i][0]) + ': ' + message);
    }
});
