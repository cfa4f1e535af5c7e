include('tests/foundation.js');
include('scripts/libs/modules.js');

function writeModule(path, text) {
    File.createPath(File.pathInfo(path).dir);
    File.put(path, text);
}

test('modules: a registered name is not read again', function () {
    writeModule('data/modules_test/counter.js', '({ loads: 0, init: function () { this.loads++; } })');
    var first = Modules.load('Counter', 'data/modules_test/counter.js');
    writeModule('data/modules_test/counter.js', '({ other: true })');
    assertTrue(Modules.load('Counter', 'data/modules_test/counter.js') === first);
    assertEqual(first.name, 'Counter');
    assertEqual(first.loads, 1);
    assertEqual(Modules.load('Absent', 'data/modules_test/none.js'), null);
});

test('modules: set stops the old module first; stopAll keeps registration order', function () {
    var order = [];
    Modules.set('A', { stop: function () { order.push('A'); } });
    Modules.set('B', { stop: function () { order.push('B'); } });
    Modules.set('A', { init: function () { order.push('new A'); }, stop: function () { order.push('A2'); } });
    assertEqual(order.join(), 'A,new A');
    order.length = 0;
    Modules.stopAll();
    assertEqual(order.slice(-2).join(), 'B,A2');
});

test('modules: a module whose init throws is not kept', function () {
    writeModule('data/modules_test/broken.js', "({ init: function () { throw new Error('init broke'); } })");
    var result;
    var logs = captureLogs(function () { result = Modules.load('Broken', 'data/modules_test/broken.js'); });
    assertEqual(result, null);
    assertEqual(Modules.get('Broken'), undefined);
    assertTrue(logs.join('\n').indexOf("Error loading module 'Broken'") >= 0, logs.join('\n'));
    writeModule('data/modules_test/broken.js', '({ fixed: true })');
    assertTrue(Modules.load('Broken', 'data/modules_test/broken.js').fixed, 'a later load tries afresh');
});
