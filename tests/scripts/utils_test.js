// The base library: format strings, dump, source forms, object and byte
// helpers, and the String, Date and Error extensions.
include('tests/foundation.js');

function repeat(text, count) {
    return new Array(count + 1).join(text);
}

test('utils: S fills positional and named tokens', function () {
    var cases = [
        ['{0} and {1}', ['a'], 'a and {1}'],
        ['{x}/{y}/{z}', [{ x: 1, y: null }], '1/null/{z}'],
        ['{u}', [{ u: undefined }], '{u}'],
        ['{a.b}', [{ 'a.b': 'one name', a: { b: 'a path' } }], 'one name'],
        ['{0}{1}{0}', ['x', 'y'], 'xyx'],
        ['{name}:{1}', [{ name: 'n' }, 'second'], 'n:second'],
        ['{ {0} } {} {a:12}', ['a'], '{ a } {} {a:12}'],
        ['{0}', ['{1}', 'not scanned again'], '{1}'],
        ['{x}', ['not an object'], '{x}'],
        ['{x}', [null], '{x}'],
        ['{v:1}', [{ v: { a: 1, b: 'x' } }], '{"a": 1, "b": "x"}'],
        ['{v:2}', [{ v: { o: { p: [1] } } }], '{"o": {"p": "[array size: 1]"}}'],
        ['{v:0}', [{ v: { a: 1 } }], '"[object]"'],
        ['{v:1}', [{ v: { long: repeat('x', 100) } }], '{\n  "long": "' + repeat('x', 100) + '"\n}'],
        ['{missing:1}', [{}], '{missing:1}'],
        ['no tokens', [{}], 'no tokens'],
        // A value whose text is itself formatted: the outer call goes on after it.
        ['<{0}|{1}|{0}>', [{ toString: function () { return S('{0}+{1}', 'p', 'q'); } }, 'z'], '<p+q|z|p+q>']
    ];
    for (var i = 0; i < cases.length; i++)
        assertEqual(S.apply(null, [cases[i][0]].concat(cases[i][1])), cases[i][2], 'case ' + i + ' ' + cases[i][0]);
});

test('utils: S passes empty formats through and converts others', function () {
    assertEqual(S(undefined), undefined);
    assertEqual(S(null), null);
    assertEqual(S(''), '');
    assertEqual(S(0), 0);
    assertEqual(S(false), false);
    assertEqual(S(12), '12');
    assertEqual(String.format, S);
    // A value that throws leaves later calls whole.
    var broken = { toString: function () { throw new Error('no text'); } };
    assertThrows(function () { S('{0} {1}', 'a', broken); });
    assertEqual(S('{0} {1}', 'a', 'b'), 'a b');
});

test('utils: dump forms and limits', function () {
    function Point() { this.a = 1; }
    Point.prototype.b = 2;
    var cases = [
        [[{}], '{\n}'],
        [[{}, 1, 100], '{}'],
        [[[]], '[\n]'],
        [[{ a: 1, b: 'x' }], '{\n  "a": 1, \n  "b": "x"\n}'],
        [[{ a: { b: 1 } }], '{\n  "a": "[object]"\n}'],
        [[{ a: { b: 1 } }, 2], '{\n  "a": {\n    "b": 1\n  }\n}'],
        [[{ a: { b: 1 } }, '2', 100], '{"a": {"b": 1}}'],
        [[[1, [2, 3]]], '[\n  1, \n  "[array size: 2]"\n]'],
        [[{ f: function () {} }], '{\n  "f": "[function]"\n}'],
        [[{ u: undefined, n: null, nan: NaN, inf: -Infinity, t: true }, 1, 100], '{"u": null, "n": null, "nan": null, "inf": null, "t": true}'],
        [[{ a: 1 }, 1, undefined, '\n    '], '{\n      "a": 1\n    }'],
        [[new Point(), 1, 100], '{"a": 1, "b": 2}'],
        [[null], 'null'],
        [[undefined], null],
        [['x'], '"x"'],
        [[7.5, 0], '7.5']
    ];
    for (var i = 0; i < cases.length; i++) assertEqual(dump.apply(null, cases[i][0]), cases[i][1], 'case ' + i);
});

test('utils: dump limits measure the inline text of each level', function () {
    var value = { short: { a: 1 }, long: { text: repeat('y', 90) } };
    assertEqual(dump(value, 2, 40),
        '{\n  "short": {"a": 1}, \n  "long": {\n    "text": "' + repeat('y', 90) + '"\n  }\n}');
});

test('utils: dump output is valid JSON for every control character', function () {
    var text = '';
    for (var c = 0; c < 0x20; c++) text += String.fromCharCode(c);
    text += '"\\/\x7f\u00e9\u2028';
    assertEqual(JSON.parse(dump(text)), text, 'a string');
    var keyed = {};
    keyed['k\\"\x01\n'] = text;
    var back = JSON.parse(dump(keyed, 1));
    assertEqual(back['k\\"\x01\n'], text, 'a key and its value');
    assertEqual(dump('\u00e9\xff'), '"\u00e9\xff"', 'bytes from 0x80 up stay as they are');
    // Logged, a raw NUL or DEL would reach the log file.
    assertTrue(!/[\x00-\x09\x0b-\x1f\x7f]/.test(dump(keyed, 1)), 'no control byte but the layout\'s line ends: ' + escape(dump(keyed, 1)));
});

test('utils: dump shows the fields of errors', function () {
    var error;
    try {
        null.field;
    } catch (e) {
        error = e;
        error.code = 7;
    }
    var shown = JSON.parse(dump(error, 1));
    assertEqual(shown.name, 'TypeError');
    assertEqual(shown.fileName, 'tests/utils_test.js');
    assertEqual(typeof shown.lineNumber, 'number');
    assertEqual(shown.code, 7, 'its own enumerable fields too');
    assertTrue(shown.message.length > 0 && shown.stack.indexOf('TypeError') === 0, shown.stack);
});

test('utils: source forms', function () {
    var cases = [
        [{ a: 1, 'b-c': 'x', d: [1, undefined, null], e: new Date(5), 3: true }, '({3:true, a:1, \'b-c\':"x", d:[1, (void 0), null], e:(new Date(5))})'],
        [{ nested: { o: {} } }, '({nested:{o:{}}})'],
        ['q"\\\n\x01\u00e9\u20ac', '"q\\"\\\\\\n\\x01\\xE9\\u20AC"'],
        [{ "it's": 1 }, "({'it\\'s':1})"],
        [-0, '-0'],
        [undefined, '(void 0)'],
        [new SyntaxError('bad "x"'), '(new SyntaxError("bad \\"x\\"", "tests/utils_test.js", ' + (new Error().lineNumber) + '))']
    ];
    for (var i = 0; i < cases.length; i++) assertEqual(uneval(cases[i][0]), cases[i][1], 'case ' + i);
    assertEqual(eval(uneval(cases[0][0]))['b-c'], 'x', 'the form evaluates back');
    assertEqual(({ a: [1] }).toSource(), '({a:[1]})');
    for (var key in {}) throw new Error('toSource is enumerable: ' + key);
});

test('utils: copy is deep and shares functions', function () {
    var counter = 0;
    var original = { list: [1, { x: 2 }], when: new Date(9), bump: function () { return ++counter; }, none: null };
    original.list.length = 4;
    var made = copy(original);
    made.list[1].x = 3;
    made.when.setTime(10);
    assertEqual(original.list[1].x, 2, 'nested objects are new');
    assertEqual(original.when.getTime(), 9, 'dates are new');
    assertEqual(made.list.length, 4, 'array length kept');
    assertTrue(isArray(made.list), 'still an array');
    assertEqual(made.bump, original.bump, 'the same function');
    made.bump();
    assertEqual(counter, 1, 'its closure works');
    assertEqual(made.none, null);
    assertEqual(copy(null), null);
    assertEqual(copy(undefined), undefined);
});

test('utils: merge', function () {
    var a = { k: 1, keep: { x: 1 }, list: [1, 2, 3] }, b = { k: 's', keep: { y: 2 }, list: [9], n: null };
    var merged = merge(a, b);
    assertEqual(merged.k, 's', 'a primitive of B wins');
    assertEqual(JSON.stringify(merged.keep), '{"x":1,"y":2}', 'objects merge key by key');
    assertEqual(JSON.stringify(merged.list), '[9,2,3]', 'arrays merge index by index');
    assertEqual(merged.n, null, 'null replaces');
    assertEqual(JSON.stringify(a), '{"k":1,"keep":{"x":1},"list":[1,2,3]}', 'A unchanged');
    assertTrue(merged.keep !== a.keep && merged.keep !== b.keep, 'a new object');
    assertEqual(merge(5, { a: 1 }), 5, 'a primitive result stays');
    assertEqual(merge({ a: { b: { c: 1 } } }, undefined, 2).a.b, undefined, 'values below the depth are lost');
    var deep = {}, node = deep;
    for (var i = 0; i < 12; i++) node = node.next = {};
    assertEqual(getProperty(merge(deep), 'next/next/next/next/next/next/next/next/next/next'), undefined, 'ten levels by default');
    assertTrue(isArray(merge(undefined, [1])), 'an array starts an array');
});

test('utils: paths into objects', function () {
    var tree = { a: { b: 0, n: null } };
    assertEqual(getProperty(tree, 'a/b', 'd'), 0);
    assertEqual(getProperty(tree, ['a', 'n'], 'd'), 'd', 'null gives the default');
    assertEqual(getProperty(tree, 'a/x/y', 'd'), 'd');
    assertEqual(getProperty(tree, '', 'd'), 'd', 'an empty path');
    assertEqual(JSON.stringify(setProperty({}, 'list/0/name', 'x')), '{"list":[{"name":"x"}]}', 'numeric steps make arrays');
    assertEqual(JSON.stringify(setProperty({ o: { a: 1 } }, ['o'], { b: 2 }, 2)), '{"o":{"a":1,"b":2}}', 'merge depth');
    assertEqual(JSON.stringify(setProperty({ o: { a: 1 } }, 'o', { b: 2 })), '{"o":{"b":2}}');
    assertTrue(isDefined(tree, 'a', 'n'), 'a null last step is defined');
    assertEqual(isDefined(tree, 'a', 'n', 'x'), false, 'reading through null');
    assertEqual(isDefined(null), false);
    assertEqual(getParam(null, 3), 3);
    assertEqual(getParam(0, 3), 0);
});

test('utils: search, foreach and findElement', function () {
    assertEqual(search([5, '5', 6], '5'), 1, 'identity, index in order');
    assertEqual(search({ a: 1, b: 2 }, function (v) { return v > 1; }), 'b');
    assertEqual(search([1], 2), undefined);
    assertEqual(findElement({ a: 1, b: '2' }, 2), 'b', 'loose equality');
    assertEqual(findElement([], 1), -1);
    var seen = [];
    foreach({ a: 1, b: 2, c: 3 }, function (key) { seen.push(key); return key == 'b' ? true : 1; });
    assertEqual(seen.join(), 'a,b', 'stops on exactly true');
    assertTrue(isArray([]) && !isArray({ length: 0 }) && !isArray(null));
});

test('utils: byte helpers', function () {
    var cases = [
        // size, value, little-endian, bytes, value read back
        [2, 0x1234, false, '\x12\x34', 0x1234],
        [2, 0x1234, true, '\x34\x12', 0x1234],
        [4, 0xABCDABCD, false, '\xAB\xCD\xAB\xCD', 0xABCDABCD],
        [4, -1, true, '\xFF\xFF\xFF\xFF', 0xFFFFFFFF],
        [1, 0x1FF, false, '\xFF', 0xFF],
        [3, 0x010203, true, '\x03\x02\x01', 0x010203]
    ];
    for (var i = 0; i < cases.length; i++) {
        var bytes = numToBin(cases[i][0], cases[i][1], cases[i][2]);
        assertEqual(dumpBin(bytes), dumpBin(cases[i][3]), 'numToBin ' + i);
        assertEqual(binToNum(bytes, 0, 0, cases[i][2]), cases[i][4], 'binToNum ' + i);
    }
    assertEqual(binToNum('\x00\x01\x02\x03', 1, 2), 0x0102, 'a section');
    assertEqual(binToNum(repeat('\x01', 10)), 0x0101010101010101, 'capped at 8 bytes');
    assertEqual(toSigned(0xFF, 1), -1);
    assertEqual(toSigned(0xFFFFFFFF, 4), -1);
    assertEqual(toSigned(0x7FFF, 2), 0x7FFF);
    assertEqual(toSigned(0x8000, 2), -32768);
    assertEqual(binToString('xab\x00cd', 1, 5), 'ab');
    assertEqual(binToString('\x00cba', 0, 4, true), 'abc', 'backwards from the end');
    assertEqual(getUTF16('a\x00b\x00'), 'ab');
    assertEqual(getUTF16(undefined), '');
});

test('utils: text helpers', function () {
    assertEqual(hex(255), 'FF');
    assertEqual(hex(10, 4), '000A');
    assertEqual(hex(-10, 4), '-000A');
    assertEqual(hex(undefined), null, 'dump of a missing value');
    assertEqual(hex('x'), '"x"');
    assertEqual(dumpBin('\x00\x7f\xff'), '00 7F FF');
    assertEqual(dumpBin(undefined), '');
    assertEqual(String.leftPad(7, 3, ''), '  7', 'an empty pad is a blank');
    assertEqual(String.rightPad('ab', 4, '.'), 'ab..');
    assertEqual(String.leftPad('long', 2), 'long');
    var trims = [[' \t\x00a b\r\n\v\f', 'a b'], ['\r\n \x00', ''], ['', ''], ['a', 'a'], [12, '12'],
        ['\x01a\x0e', '\x01a\x0e'], ['a\u00a0', 'a\u00a0']];
    for (var t = 0; t < trims.length; t++) assertEqual(String.trim(trims[t][0]), trims[t][1], JSON.stringify(trims[t]));
    assertEqual(String.escapeSpaceChars('a\nb\rc\td'), 'a\\nb\\rc\\td');
    assertEqual(new Date(2026, 2, 4, 5, 6, 7, 8).format(), '2026/03/04-05:06:07.008');
    assertEqual(round(2.345), 2.35);
    assertEqual(round(2.5, 0), 3);
    assertTrue(/^device\/[0-9a-f]{16}$/.test(getUniqueID('device')));
    var picked = rand(['a', 'b']);
    assertTrue(picked == 'a' || picked == 'b');
    var n = rand(3, 10);
    assertTrue(n >= 10 && n < 13 && n % 1 === 0, String(n));
});

test('utils: durations in words', function () {
    global.L = function (key, count) { return count + key.replace('/Misc/', ' '); };
    try {
        assertEqual(Date.formatTime(0), '0 Second');
        assertEqual(Date.formatTime(61), '1 Minute 1 Second');
        assertEqual(Date.formatTime(3661), '1 Hour 1 Minute', 'no seconds from an hour on');
        assertEqual(Date.formatTime(2 * 2592000 + 86400 + 7200), '2 Months 1 Day', 'no hours from a month on');
    } finally {
        delete global.L;
    }
    assertEqual(Date.formatTime(5), 5, 'unchanged without labels');
});

test('utils: errors as text', function () {
    var error = new RangeError('out');
    var text = String(error);
    assertEqual(text.split('\n')[0], "'RangeError: out' in file 'tests/utils_test.js:" + error.lineNumber + "'");
    assertEqual(text.split('\n')[1], 'Call Stack:');
    assertEqual(text.split('\n')[2], 'RangeError: out', 'the stack begins with the plain first line');
    assertEqual(error.stack.split('\n')[0], 'RangeError: out', 'reading the stack is not affected');
    assertEqual(S('{e}', { e: error }), text);
    function whoCalls() { var stack = getCallStack(); return stack; }
    assertTrue(/^\s*at whoCalls /.test(whoCalls()), whoCalls());
});

test('utils: CSV', function () {
    assertEqual(JSON.stringify(CSVParse('a,b\r\n1,"x""y, z"\n\n2')), '[["a","b"],["1","x\\"y, z"],[""],["2"]]');
    assertEqual(JSON.stringify(CSVParse('n;;v\n1;skip;2\n', ';', true)), '[{"n":"1","v":"2"}]', 'empty names are left out');
    assertEqual(CSVParse(repeat('x\n', 10005)).length, 10000, 'at most 10000 lines');
    assertEqual(CSVParse('"' + repeat('q', 30000) + '"')[0][0].length, 30000, 'a long quoted field');
    assertEqual(CSVJoin('head\r\n', ['a"b', 1]), 'head\r\n"a""b","1"\r\n');
});

test('utils: XML is not available', function () {
    assertEqual(parseXML(''), undefined);
    var thrown = assertThrows(function () { parseXML(repeat('<', 200)); });
    assertEqual(thrown, "Error while parsing XML: '" + repeat('<', 100) + '...' + repeat('<', 50) + "'");
});

test('utils: profile', function () {
    assertEqual(profile('op'), '?');
    var lines = captureLogs(function () { assertEqual(typeof profile('op'), 'number'); });
    assertTrue(/^Profile\|> Profile operation 'op' -> \d+ ms$/.test(lines[0]), lines[0]);
    assertEqual(profile('op'), '?', 'forgotten after the second call');
});

test('utils: user files see only the globals they keep', function () {
    File.createPath('data');
    global.keptGlobal = 'kept';
    File.put('data/user.js', '\xEF\xBB\xBF[typeof Logger, typeof keptGlobal, typeof Math].join()');
    assertEqual(loadUserFile('data/user.js', ['keptGlobal']), 'undefined,string,object');
    File.put('data/user.js', 'Logger = 1; keptGlobal = 2;');
    loadUserFile('data/user.js');
    assertEqual(typeof Logger, 'object', 'assignments stay local');
    assertEqual(keptGlobal, 'kept');
    File.put('data/user.js', 'syntax error here');
    var lines = captureLogs(function () { assertEqual(loadUserFile('data/user.js'), null); });
    assertEqual(lines.join(), "loadUserFile|Unable to evaluate content of file 'data/user.js'");
});

test('utils: a part that redefines a member of its host throws and adds nothing', function () {
    File.createPath('data');
    File.put('data/part.js', '(function (host) { return { twice: function () { return host.base * 2; } }; })');
    var host = attachPart({ base: 21 }, 'data/part.js');
    assertEqual(host.twice(), 42, 'the part sees its host');
    File.put('data/part.js', '(function () { return { extra: 1, base: 0 }; })');
    assertThrows(function () { attachPart(host, 'data/part.js'); },
        function (e) { return e.message == "Part 'data/part.js' redefines 'base'"; });
    assertEqual(host.base, 21);
    assertEqual(host.extra, undefined, 'nothing added');
});
