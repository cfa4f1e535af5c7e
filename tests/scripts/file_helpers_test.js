// The script helpers of File: paths, whole files, copies, recursive
// creation and removal, and watchers.
include('tests/foundation.js');

function shell(command) {
    var result = System.exec(command, undefined, 1);
    return result && result.returnValue === 0;
}

test('file helpers: path parts', function () {
    var cases = [
        ['a/b.c.d', 'a', 'b.c.d', 'b.c', 'd'],
        ['name', '.', 'name', 'name', ''],
        ['a\\b\\c.txt', 'a/b', 'c.txt', 'c', 'txt'],
        ['/top', '', 'top', 'top', ''],
        ['dir/.hidden', 'dir', '.hidden', '', 'hidden'],
        ['dir/', 'dir', '', '', '']
    ];
    for (var i = 0; i < cases.length; i++) {
        var info = File.pathInfo(cases[i][0]);
        assertEqual([info.dir, info.file, info.base, info.ext].join('|'), cases[i].slice(1).join('|'), cases[i][0]);
    }
    assertEqual(File.normalize('a\\b/c', '/'), 'a/b/c');
    assertEqual(File.normalize('a/b', '\\'), 'a\\b');
});

test('file helpers: createPath makes every level once', function () {
    File.createPath('data');
    var lines = captureLogs(function () {
        assertTrue(File.createPath('data/create/one/two/three'));
    });
    assertEqual(lines.join(';'), "+File|Create dir 'data/create';+File|Create dir 'data/create/one';" +
        "+File|Create dir 'data/create/one/two';+File|Create dir 'data/create/one/two/three'", 'top down');
    lines = captureLogs(function () { assertTrue(File.createPath('data/create/one/two/three')); });
    assertEqual(lines.length, 0, 'true at once the second time');
    var trivial = ['', '.', '..', 'c:'];
    for (var i = 0; i < trivial.length; i++) assertTrue(File.createPath(trivial[i]), "'" + trivial[i] + "'");
    File.put('data/create/plain', 'x');
    lines = captureLogs(function () { assertEqual(File.createPath('data/create/plain/sub/deeper'), false); });
    assertEqual(lines.join(), "File|Error: Unable to create dir: 'data/create/plain'", 'one error, at the level that failed');
});

test('file helpers: whole files and copies', function () {
    File.createPath('data/copy');
    var bytes = '';
    for (var c = 0; c < 256; c++) bytes += String.fromCharCode(c);
    File.put('data/copy/source', bytes);
    assertEqual(File.get('data/copy/source'), bytes, 'put and get keep every byte');
    assertTrue(File.copy('data/copy/source', 'data/copy/target'));
    assertEqual(File.get('data/copy/target'), bytes, 'copied');
    File.put('data/copy/kept', 'old');
    assertEqual(File.copy('data/copy/missing', 'data/copy/kept'), false, 'a missing source');
    assertEqual(File.copy('data/copy', 'data/copy/kept'), false, 'a folder as source');
    assertEqual(File.get('data/copy/kept'), 'old', 'the destination is left as it was');
    assertEqual(File.copy('data/copy/source', 'data/copy/no/such/folder/file'), false, 'a destination that cannot open');
    assertEqual(File.get('data/copy/missing'), undefined, 'a missing file gives no value');
    assertTrue(File.exist('data/copy/source'));
    assertEqual(File.exist('data/copy/missing'), false);
});

test('file helpers: removeDirectory removes a tree and follows no link', function () {
    File.createPath('data/rm/tree/.cache');
    File.createPath('data/rm/tree/sub/deeper');
    File.createPath('data/rm/outside');
    File.put('data/rm/tree/.cache/entry', 'x');
    File.put('data/rm/tree/sub/deeper/file', 'x');
    File.put('data/rm/tree/.dotfile', 'x');
    File.put('data/rm/outside/precious', 'x');
    assertTrue(shell('ln -s ../outside data/rm/tree/link'), 'link made');
    captureLogs(function () { File.removeDirectory('data/rm/tree/'); });
    assertEqual(File.status('data/rm/tree'), false, 'the tree is gone, dot folders included');
    assertTrue(File.status('data/rm/outside/precious'), 'nothing behind the link was touched');
});

test('file helpers: removeDirectory refuses the root, its children and links', function () {
    File.createPath('data/rm/target');
    File.put('data/rm/target/precious', 'x');
    assertTrue(shell('ln -s target data/rm/alias'), 'link made');
    var realOpenDir = File.openDir, realRemoveDir = File.removeDir, realRemove = File.remove, touched = [];
    // Listings that removal would start with, and every removal, are recorded and not run.
    File.openDir = function (pattern) {
        if (/\/\*$/.test(pattern)) {
            touched.push('list ' + pattern);
            return [];
        }
        return realOpenDir(pattern);
    };
    File.removeDir = function (path) { touched.push('removeDir ' + path); return false; };
    File.remove = function (path) { touched.push('remove ' + path); return false; };
    try {
        var refused = ['/', '', '//', '/.', '/tmp/..', '/tmp/../', '/tmp', 'c:', 'C:/', 'data/rm/alias', 'data/rm/alias/',
            'data/rm/alias/..', 'data/rm/alias/../target', 'data/rm/alias/../../rm/target'];
        for (var i = 0; i < refused.length; i++) {
            captureLogs(function () { File.removeDirectory(refused[i]); });
            assertEqual(touched.join(), '', "'" + refused[i] + "' is refused");
        }
    } finally {
        File.openDir = realOpenDir;
        File.removeDir = realRemoveDir;
        File.remove = realRemove;
    }
    assertTrue(File.status('data/rm/target/precious'), 'the link target is intact');
});

test('file helpers: watchers call back when the time changes', function () {
    include('scripts/libs/task_scheduler.js');
    var scheduler = TaskScheduler;
    TaskScheduler = undefined;
    try {
        var lines = captureLogs(function () { File.watch('data/watched', function () {}); });
        assertEqual(lines.join(), "File|Error: File.watch: TaskScheduler not available to watch file 'data/watched'");
    } finally {
        TaskScheduler = scheduler;
    }
    File.createPath('data');
    File.put('data/watched', 'v1');
    var calls = [];
    File.watch('data/watched', function (name) { calls.push(name); }, 50);
    var task = TaskScheduler.taskList["File.watch 'data/watched'"];
    try {
        assertEqual(task.interval, 50);
        function runNow() {
            task.date = 0;
            TaskScheduler.runTaskList();
        }
        runNow();
        assertEqual(calls.length, 0, 'unchanged');
        File.setTime('data/watched', new Date().getTime() - 3600000);
        captureLogs(runNow);
        assertEqual(calls.join(), 'data/watched', 'called with the file name');
        runNow();
        assertEqual(calls.length, 1, 'once per change');
    } finally {
        TaskScheduler.removeTask(task.name);
    }
});

test('file helpers: sanitized names', function () {
    var text = Codecs.Utf8.encode('\u00c7a \u00e9t\u00e9 d\u00e9j\u00e0 vu \u2014 OK! \u00f1\u00ff');
    assertEqual(File.sanitizeName(text), 'ca_ete_deja_vu_ok_ny');
});
