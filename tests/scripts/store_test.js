include('tests/foundation.js');
include('scripts/libs/store.js');

function freshStore() {
    Store.data = {};
    Store.watchers = { ids: {}, pathes: {} };
}

// Records each watcher call as "path=value".
function watchAll(paths) {
    var calls = [];
    for (var i = 0; i < paths.length; i++)
        Store.watch('w' + i, paths[i], function (path, value) {
            calls.push(path + '=' + JSON.stringify(value));
        });
    calls.length = 0;
    return calls;
}

test('store: set cases', function () {
    var cases = [
        // [setup, path, value, result, tree after, watcher calls on a and a/b]
        [{}, 'a/b', 1, true, '{"a":{"b":1}}', 'a={"b":1},a/b=1'],
        [{ a: { b: 1 } }, 'a/b', 1, false, '{"a":{"b":1}}', ''],
        [{ a: { b: 1 } }, 'a', { b: 1, c: 2 }, true, '{"a":{"b":1,"c":2}}', 'a={"b":1,"c":2}'],
        [{ a: { b: 1 } }, 'a/b', null, true, '{"a":{}}', 'a={},a/b=undefined'],
        [{ a: {} }, 'a/b', null, false, '{"a":{}}', ''],
        [{}, 'x', {}, false, '{}', ''],
        [{ a: 5 }, 'a/b', 1, true, '{"a":{"b":1}}', 'a={"b":1},a/b=1'],
        [{ a: { b: { c: 1 } } }, 'a/b', 2, true, '{"a":{"b":2}}', 'a={"b":2},a/b=2']
    ];
    for (var i = 0; i < cases.length; i++) {
        var c = cases[i];
        freshStore();
        Store.data = JSON.parse(JSON.stringify(c[0]));
        var calls = watchAll(['a', 'a/b']);
        assertEqual(Store.set(c[1], c[2]), c[3], 'case ' + i + ' result');
        assertEqual(JSON.stringify(Store.data), c[4], 'case ' + i + ' tree');
        assertEqual(calls.join(','), c[5], 'case ' + i + ' watchers');
    }
});

test('store: a write tells the watchers of its path and of every path above it, and no others', function () {
    var cases = [
        // [watched paths, unwatched after, path set, watcher calls]
        [['a', 'a/b', 'a/b/c', 'a/x', 'b'], [], 'a/b/c', 'a={"b":{"c":1}},a/b={"c":1},a/b/c=1'],
        [['a/b/c'], [], 'a/b', ''],
        [['a/b', 'a/c'], [], 'a/d/e', ''],
        // A key holding slashes makes the same path as its parts.
        [['a', 'a/b/c'], [], ['a', 'b/c'], 'a={"b/c":1},a/b/c=1'],
        [['constructor', 'a/toString'], [], 'constructor/x', 'constructor={"x":1}'],
        [['a/toString'], [], 'a/hasOwnProperty', ''],
        // An unwatched path leaves the tree; the paths beside and above it stay.
        [['a', 'a/b', 'a/b/c'], ['w1'], 'a/b/c', 'a={"b":{"c":1}},a/b/c=1'],
        [['a/b', 'a/b/c'], ['w1', 'w0'], 'a/b/c', '']
    ];
    for (var i = 0; i < cases.length; i++) {
        var c = cases[i];
        freshStore();
        var calls = watchAll(c[0]);
        for (var k = 0; k < c[1].length; k++) Store.unwatch(c[1][k]);
        Store.set(c[2], 1);
        assertEqual(calls.join(','), c[3], 'case ' + i);
    }
    assertEqual(JSON.stringify(Object.keys(Store.watchers.tree.next)), '[]', 'the last unwatch empties the tree');
});

test('store: a set that changes something advances the generation once, before its watchers run', function () {
    var cases = [
        // [setup, path, value, generations advanced, what the watchers saw]
        [{ a: { b: 1 } }, 'a/b', 2, 1, 'g1,1'],
        [{ a: { b: 1 } }, 'a/b', 1, 0, ''],
        [{ a: { b: 1 } }, 'a/c', 'new', 1, 'g1,1'],
        [{ a: [1] }, 'a/0', 2, 1, 'g1,1'],
        [{}, 'a/b', 1, 1, 'g1,1'],
        // One generation for the set, a watcher call for each changed leaf.
        [{ a: { b: 1 } }, 'a', { b: 2, c: 3 }, 1, 'g1,1,1'],
        [{ a: { b: 1 } }, 'a/b', null, 1, 'g1,1']
    ];
    for (var i = 0; i < cases.length; i++) {
        freshStore();
        Store.data = JSON.parse(JSON.stringify(cases[i][0]));
        var seen = [], before = Store.generation;
        Store.watch('w', 'a', function () { seen.push(Store.generation - before); });
        Store.watchGeneration('g', function (generation) { seen.push('g' + (generation - before)); });
        seen.length = 0;
        Store.set(cases[i][1], cases[i][2]);
        Store.unwatch('w');
        Store.unwatch('g');
        assertEqual(Store.generation - before, cases[i][3], 'case ' + i);
        assertEqual(seen.join(), cases[i][4], 'case ' + i + ': the generation, then the watchers');
    }
});

test('store: numeric key makes an array', function () {
    freshStore();
    Store.set('list/0', 'first');
    assertTrue(isArray(Store.get('list')), 'list is an array');
    assertEqual(Store.get('list/0'), 'first');
});

test('store: get defaults and live objects', function () {
    freshStore();
    Store.set('a/b', 1);
    assertEqual(Store.get('a/missing/deeper', 'def'), 'def');
    assertEqual(Store.get(['a', 'b']), 1);
    assertTrue(Store.get('a') === Store.data.a, 'objects are returned as stored');
    assertTrue(Store.get([]) === Store.data, 'the empty path is the whole tree');
});

test('store: too deep value fails and keeps earlier removals', function () {
    var deep = { r: null, d: { a: { b: { c: { d: { e: { f: { g: { h: { i: { j: 1 } } } } } } } } } } };
    var result;
    freshStore();
    Store.set('top/r', 1);
    var logs = captureLogs(function () { result = Store.set('top', deep); });
    assertEqual(result, false);
    assertEqual(Store.get('top/r'), undefined, 'the removal made before the failure stays');
    assertEqual(Store.get('top/d'), undefined, 'nothing else is written');
    assertTrue(logs.join('\n').indexOf('Too deep object') >= 0, 'the error is logged');
});

test('store: a throwing watcher neither loses the write nor stops the others', function () {
    freshStore();
    var seen = [];
    Store.watch('bad', 'a', function (path, value) { if (value !== undefined) throw new Error('watcher broke'); });
    Store.watch('good', 'a/b', function (path, value) { seen.push(value); });
    seen.length = 0;
    var result;
    var logs = captureLogs(function () { result = Store.set('a', { b: 1, c: 2 }); });
    assertEqual(result, true);
    assertEqual(JSON.stringify(Store.get('a')), '{"b":1,"c":2}');
    assertEqual(seen.join(','), '1');
    assertTrue(logs.join('\n').indexOf('watcher broke') >= 0, 'the exception is logged');
});

test('store: watch calls back at once, unwatch drops the path', function () {
    freshStore();
    var calls = [];
    Store.watch('w', 'nothing/here', function (path, value, info) { calls.push(path + ':' + value + ':' + info); });
    assertEqual(calls.join(), 'nothing/here:undefined:null');
    Store.unwatch('w');
    Store.set('nothing/here', 1);
    assertEqual(calls.length, 1);
    assertEqual(Store.watchers.pathes['nothing/here'], undefined);
});

test('store: load and save', function () {
    freshStore();
    File.createPath('data');
    Store.set('x/y', 'z');
    Store.save('data/store_test.json', 'x');
    freshStore();
    assertEqual(JSON.stringify(Store.load('data/store_test.json', 'copy')), '{"y":"z"}');
    assertEqual(Store.get('copy/y'), 'z');
    var missing;
    var logs = captureLogs(function () { missing = Store.load('data/none.json'); });
    assertEqual(missing, null);
    assertTrue(logs[0].indexOf("File not found: 'data/none.json'") >= 0, logs[0]);
    File.put('data/bad.json', '{"x": ');
    var bad;
    captureLogs(function () { bad = Store.load('data/bad.json'); });
    assertEqual(bad, undefined);
    File.put('data/bom.json', '\xEF\xBB\xBF{"fromBom": 1}');
    assertEqual(JSON.stringify(Store.load('data/bom.json')), '{"fromBom":1}', 'a byte order mark is no part of the text');
    assertEqual(Store.get('fromBom'), 1);
    assertThrows(function () { Store.load('data/x.txt'); }, function (e) { return e.message == 'Store.load: Unsupported file type: txt'; });
    assertThrows(function () { Store.save('data/x.ini'); }, function (e) { return e.message == 'Store.save: Unsupported file type: ini'; });
});

test('store: a __proto__ key never reaches the prototype of objects', function () {
    freshStore();
    assertEqual(Store.set('__proto__/polluted', 1), false);
    Store.set('a', JSON.parse('{"__proto__": {"polluted": 1}, "b": 2}'));
    assertEqual({}.polluted, undefined, 'Object.prototype untouched');
    assertEqual(Store.get('a/b'), 2);
});

test('store: a numeric key makes an array only as its next index, never a sparse one', function () {
    var cases = [
        // [writes in order, tree after]; the engine lists index-like keys first
        [['list/0', 'list/1'], '{"list":["v0","v1"]}'],
        [['list/1'], '{"list":{"1":"v0"}}'],
        [['list/0', 'list/2'], '{"list":{"0":"v0","2":"v1"}}'],
        [['list/0', 'list/name'], '{"list":{"0":"v0","name":"v1"}}'],
        [['list/0', 'list/0'], '{"list":["v1"]}'],
        [['devices/1780619245/uid'], '{"devices":{"1780619245":{"uid":"v0"}}}'],
        [['devices/0727102239/uid', 'devices/1780619245/uid', 'devices/4A0C2F1B9D/uid'],
            '{"devices":{"1780619245":{"uid":"v1"},"0727102239":{"uid":"v0"},"4A0C2F1B9D":{"uid":"v2"}}}'],
        [['devices/4A0C2F1B9D/uid', 'devices/1780619245/uid', 'devices/0727102239/uid'],
            '{"devices":{"1780619245":{"uid":"v1"},"4A0C2F1B9D":{"uid":"v0"},"0727102239":{"uid":"v2"}}}']
    ];
    for (var i = 0; i < cases.length; i++) {
        freshStore();
        for (var k = 0; k < cases[i][0].length; k++) assertEqual(Store.set(cases[i][0][k], 'v' + k), true, 'case ' + i + ' write ' + k);
        assertEqual(JSON.stringify(Store.data), cases[i][1], 'case ' + i);
    }
});

test('store: removing an array entry shortens it or leaves an object, never a hole', function () {
    freshStore();
    Store.set('list', ['a', 'b', 'c']);
    Store.set('list/2', null);
    assertEqual(JSON.stringify(Store.get('list')), '["a","b"]');
    Store.set('list/0', null);
    assertEqual(JSON.stringify(Store.get('list')), '{"1":"b"}');
    assertEqual(Store.get('list/1'), 'b');
});
