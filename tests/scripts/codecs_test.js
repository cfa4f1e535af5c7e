// Codecs: UTF-8, digests, HMAC-SHA1, query strings, CRC-16 and UUIDs.
include('tests/foundation.js');

function repeat(text, count) {
    return new Array(count + 1).join(text);
}

test('codecs: UTF-8 encodes each UTF-16 unit and decodes it back', function () {
    var cases = [
        ['plain', 'plain'],
        ['\u00e9', '\xC3\xA9'],
        ['\u20ac', '\xE2\x82\xAC'],
        ['\u07ff\u0800', '\xDF\xBF\xE0\xA0\x80'],
        // A surrogate pair: two three-byte sequences, never a four-byte one.
        ['\ud83d\ude00', '\xED\xA0\xBD\xED\xB8\x80']
    ];
    for (var i = 0; i < cases.length; i++) {
        assertEqual(Codecs.Utf8.encode(cases[i][0]), cases[i][1], 'encode ' + i);
        assertEqual(Codecs.Utf8.decode(cases[i][1]), cases[i][0], 'decode ' + i);
    }
    assertEqual(Codecs.Utf8.encode('a\r\nb\rc'), 'a\nb\rc', 'CR LF becomes LF, a lone CR stays');
});

test('codecs: UTF-8 decoding rejects nothing', function () {
    assertEqual(Codecs.Utf8.decode(12), '', 'a number');
    assertEqual(Codecs.Utf8.decode(undefined), '', 'nothing');
    assertEqual(Codecs.Utf8.decode('\xE2\x82'), '\u2080', 'missing bytes count as 0');
    assertEqual(Codecs.Utf8.decode('\x80\x80\x80x'), '\u0000x', 'a stray continuation byte starts three bytes');
    assertEqual(Codecs.Utf8.decode('\xF0\x9F\x98\x80').length, 2, 'a four-byte sequence is read as three and one');
});

test('codecs: digests and Base64', function () {
    assertEqual(Codecs.SHA1.encode('abc'), 'a9993e364706816aba3e25717850c26c9cd0d89d');
    assertEqual(Codecs.SHA256.encode('abc'), 'BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD');
    var bytes = '';
    for (var c = 0; c < 256; c++) bytes += String.fromCharCode(c);
    assertEqual(Codecs.Base64.decode(Codecs.Base64.encode(bytes)), bytes, 'every byte value survives');
    assertEqual(Codecs.AES.decode(Codecs.AES.encode('secret text', 'pw'), 'pw'), 'secret text');
});

test('codecs: HMAC-SHA1 known answers', function () {
    var cases = [
        [repeat('\x0b', 20), 'Hi There', 'b617318655057264e28bc0b6fb378c8ef146be00'],
        ['Jefe', 'what do ya want for nothing?', 'effcdf6ae5eb2fa2d27416d5f184df9c259a7c79'],
        [repeat('\xaa', 20), repeat('\xdd', 50), '125d7342b9ac11cd91a39af48aa17b4f63f175d3'],
        [repeat('\xaa', 80), 'Test Using Larger Than Block-Size Key - Hash Key First', 'aa4ae5e15272d00e95705637ce8a3b55ed402112'],
        [repeat('\xaa', 80), 'Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data',
            'e8e99d0f45237d786d6bbaa7965c7808bbff1a91'],
        // A key of exactly one block is used as it is; one more byte is hashed first.
        [repeat('k', 64), 'data', 'fd6ac0544a139c8a65af3b45cd347d1f8d6fc5c2'],
        [repeat('k', 65), 'data', 'ce69e0604a581a20b9758fafea17888f2fbf15ec']
    ];
    for (var i = 0; i < cases.length; i++) assertEqual(Codecs.HMAC.encode(cases[i][0], cases[i][1]), cases[i][2], 'case ' + i);
    assertEqual(Codecs.HMAC.encode(42, 'data'), false, 'a key that is not a string');
});

test('codecs: CRC-16/CCITT-FALSE', function () {
    assertEqual(Codecs.CRC16CCITT.encode('123456789'), '29B1', 'check value');
    assertEqual(Codecs.CRC16CCITT.count, 9);
    assertEqual(Codecs.CRC16CCITT.encode(''), 'FFFF', 'initial value');
    assertEqual(Codecs.CRC16CCITT.encode('\x01u'), '0C', 'two digits at least, no padding to four');
    var first = Codecs.CRC16CCITT.encode('12345');
    assertEqual(Codecs.CRC16CCITT.encode('6789', parseInt(first, 16)), '29B1', 'a block taken in two calls');
    assertEqual(Codecs.CRC16CCITT.count, 9, 'the count runs on over the second call');
    Codecs.CRC16CCITT.encode('ab', null);
    assertEqual(Codecs.CRC16CCITT.count, 2, 'null starts over');
});

test('codecs: query strings', function () {
    assertEqual(Codecs.URL.encode({ a: 1, b: 'x y&z', c: [1, undefined], d: [], e: { n: 1 }, f: function () {}, g: undefined }),
        'a=1&b=x%20y%26z&c=1&c=&d=&g=');
    assertEqual(Codecs.URL.encode(null), '');
    var seen = Codecs.URL.decode('a=1&b=%41+B&a=2&a=3');
    assertEqual(JSON.stringify(seen), '{"a":["1","2","3"],"b":"A+B"}', 'repeated names gather, "+" stays');
    assertEqual(Codecs.URL.decode('a=1&a=2', true).a, '2', 'overwrite keeps the last');
    assertEqual(JSON.stringify(Codecs.URL.decode('')), '{}');
    assertEqual(Codecs.URL.decode('flag').flag, '', 'a part without "="');
    assertThrows(function () { Codecs.URL.decode('a=%E0%A4%A'); }, function (e) { return e instanceof URIError; });
});

test('codecs: UUID forms', function () {
    var given = Codecs.UUID.get('123e4567-e89b-12d3-a456-426614174000');
    assertEqual(given.uuid, '123e4567-e89b-12d3-a456-426614174000');
    assertEqual(given.raw, '123e4567e89b12d3a456426614174000');
    assertEqual(given.u64, 'Ej5FZ-ibEtOkVkJmFBdAAA', 'URL-safe alphabet, no padding');
    var made = Codecs.UUID.get();
    assertTrue(/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/.test(made.uuid), made.uuid);
    assertEqual(made.u64.length, 22);
    assertEqual(Codecs.UUID.get('not-a-uuid'), undefined);
});
