// The logger: line formats, module filters, file loggers and rotation, and
// the rewriting of $log calls in included sources.
include('tests/foundation.js');

// Runs body with a hook logger that collects "module|message" of each record.
function withHook(body) {
    var lines = [];
    Logger.setLogger({ id: 'TestHook', type: 'HOOK', hook: function (log) { lines.push(log.module + '|' + Logger.getLog('{message}', log)); } });
    try {
        body(lines);
    } finally {
        Logger.setLogger({ id: 'TestHook', type: 'VOID' });
    }
    return lines;
}

function withModules(body) {
    var saved = Logger.modules;
    try {
        body();
    } finally {
        Logger.modules = saved;
    }
}

function readLines(path) {
    var text = File.get(path);
    return text ? text.replace(/\n$/, '').split('\n') : [];
}

test('logger: line fields', function () {
    var base = Logger.baseTime;
    var cases = [
        [{ date: base + 7000, module: 'Start', message: 'up' }, '00007.000 | Start            | up'],
        [{ date: base + 12345, module: 'Start', message: 'up' }, '00012.345 | Start            | up'],
        [{ date: base + 45, module: 'AVeryLongModuleName', message: 'v={v}', params: { v: 3 } }, '00000.045 | AVeryLongModuleName | v=3'],
        [{ date: base, module: 'M', message: 'kept {v}' }, '00000.000 | M                | kept {v}']
    ];
    for (var i = 0; i < cases.length; i++)
        assertEqual(Logger.getLog('{time} | {module} | {message}', cases[i][0]), cases[i][1], 'console line ' + i);
    var date = new Date(2026, 2, 14, 8, 15, 0, 7).getTime();
    assertEqual(Logger.getLog('{date}|{module}|{message}', { date: date, module: 'Start', message: 'm' }),
        '2026/03/14-08:15:00.007|Start           |m', 'file line');
    assertEqual(Logger.getLog('{other}', { date: date }), 'undefined');
    assertEqual(Logger.getLog(undefined, {}).indexOf('Logger.getLog call error from '), 0);
});

test('logger: plain modules log at once, debug modules only when listed', function () {
    withModules(function () {
        var lines = withHook(function () {
            $log('PlainModule', 'one');
            $log('+HttpServer', 'hidden');
            Logger.setModules('+HttpServer');
            $log('+HttpServer', 'shown');
            Logger.setModules('');
            $log('+HttpServer', 'hidden again');
            $log('PlainModule', 'two');
        });
        assertEqual(lines.join(';'), 'PlainModule|one;+HttpServer|shown;PlainModule|two');
    });
});

test('logger: module lists', function () {
    var cases = [
        ['+A, +B', ['+A']],
        ['+A,+B ', ['+A', '+B']],
        ['+A,-A', []],
        ['-A,+A', ['+A']],
        ['A,+ B', ['+ B']],
        ['', []]
    ];
    withModules(function () {
        for (var i = 0; i < cases.length; i++) {
            Logger.modules = { Plain: true, '+Old': true };
            Logger.setModules(cases[i][0]);
            var debug = [];
            for (var name in Logger.modules) if (name.charAt(0) == '+') debug.push(name);
            assertEqual(debug.join(), cases[i][1].join(), 'list "' + cases[i][0] + '"');
            assertTrue(Logger.modules.Plain, 'plain modules stay');
        }
    });
});

test('logger: a throwing hook does not stop the other loggers', function () {
    Logger.setLogger({ id: 'Broken', type: 'HOOK', hook: function () { throw new Error('hook broke'); } });
    try {
        var lines = withHook(function () { $log('M', 'still logged'); });
        assertEqual(lines.join(), 'M|still logged');
    } finally {
        Logger.setLogger({ id: 'Broken', type: 'VOID' });
    }
    assertEqual(Logger.loggers.Broken, undefined, 'removed');
});

test('logger: a file logger appends lines and keeps its file when set again', function () {
    Logger.setLogger({ id: 'TestFile', type: 'FILE', filePath: '{appPath}/data/logs_append/{date}.log', format: '{module}|{message}' });
    try {
        var logger = Logger.loggers.TestFile, path = logger.logFilePath;
        assertEqual(logger.dir, File.normalize(File.getCurrentWorkingDir(), '/') + '/data/logs_append');
        assertTrue(/\/\d{8}_\d{6}\.log$/.test(path), path);
        $log('Mod', 'first {n}', { n: 1 });
        Logger.setLogger({ id: 'TestFile', type: 'FILE', format: '[{module}] {message}' });
        assertEqual(Logger.loggers.TestFile.logFilePath, path, 'the same file');
        $log('Mod', 'second');
        assertEqual(readLines(path).join(';'), 'Mod             |first 1;[Mod             ] second');
    } finally {
        Logger.setLogger({ id: 'TestFile', type: 'VOID' });
    }
});

test('logger: log files are made 0640; a folder it makes is 0750, or 2750 when its group is given to it', function () {
    var cases = [
        // folder, group, folder mode
        ['data/logs_modes_plain', undefined, '750'],
        ['data/logs_modes_group', 'root', '2750'],
        ['data/logs_modes_nogroup', 'no-such-group-here', '750']
    ];
    for (var i = 0; i < cases.length; i++) {
        File.removeDirectory(cases[i][0]);
        Logger.setLogger({ id: 'TestModes', type: 'FILE', filePath: '{appPath}/' + cases[i][0] + '/{date}.log', group: cases[i][1],
            maxSize: 10, backupCount: 2, format: '{message}' });
        try {
            var logger = Logger.loggers.TestModes, first = logger.logFilePath;
            assertEqual(File.status(cases[i][0]).mode.toString(8), cases[i][2], cases[i][0]);
            assertEqual(File.status(first).mode.toString(8), '640', first);
            System.sleep(1100);
            $log('Mod', 'a line longer than the size limit');
            $log('Mod', 'the next file');
            assertTrue(logger.logFilePath != first, 'rotated');
            assertEqual(File.status(logger.logFilePath).mode.toString(8), '640', 'after rotation');
        } finally {
            Logger.setLogger({ id: 'TestModes', type: 'VOID' });
        }
    }
    File.chmod('data/logs_modes_plain', parseInt('755', 8));
    Logger.setLogger({ id: 'TestModes', type: 'FILE', filePath: '{appPath}/data/logs_modes_plain/{date}.log', format: '{message}' });
    Logger.setLogger({ id: 'TestModes', type: 'VOID' });
    assertEqual(File.status('data/logs_modes_plain').mode.toString(8), '755', 'a folder that was there keeps its mode');
});

test('logger: rotation keeps backupCount logs and never removes other files', function () {
    var dir = 'data/logs_rotate';
    File.createPath(dir);
    var foreign = ['notes.txt', '20200101_000000.txt', 'other.log', 'x20200101_000000.log'];
    for (var i = 0; i < foreign.length; i++) File.put(dir + '/' + foreign[i], 'keep');
    var old = ['20200101_000000.log', '20200102_000000.log'];
    for (var k = 0; k < old.length; k++) {
        File.put(dir + '/' + old[k], 'old');
        File.setTime(dir + '/' + old[k], new Date(2020, 0, k + 1).getTime());
    }
    Logger.setLogger({ id: 'TestRotate', type: 'FILE', filePath: '{appPath}/' + dir + '/{date}.log', format: '{message}',
        maxSize: 100, backupCount: 2 });
    try {
        var first = Logger.loggers.TestRotate.logFilePath;
        for (var n = 0; File.status(first).size < 100; n++) $log('R', 'line {n} of the first file', { n: n });
        $log('R', 'the line after');
        var logger = Logger.loggers.TestRotate;
        assertEqual(readLines(logger.logFilePath).join(), 'the line after', 'the triggering line opens the new file');
        assertEqual(File.status(dir + '/' + old[0]), false, 'the oldest log is gone');
        assertEqual(File.status(dir + '/' + old[1]), false, 'and the next one: the full log and the new one are the two kept');
        for (var f = 0; f < foreign.length; f++) assertTrue(File.status(dir + '/' + foreign[f]), foreign[f] + ' stays');
    } finally {
        Logger.setLogger({ id: 'TestRotate', type: 'VOID' });
    }
});

test('logger: a template without a date truncates its one file on rotation', function () {
    var dir = 'data/logs_fixed';
    File.createPath(dir);
    File.put(dir + '/fixed.log.1', 'keep');
    Logger.setLogger({ id: 'TestFixed', type: 'FILE', filePath: dir + '/fixed.log', format: '{message}', maxSize: 20, backupCount: 1 });
    try {
        $log('R', '0123456789012345678901');
        $log('R', 'after');
        assertEqual(readLines(dir + '/fixed.log').join(), 'after');
        assertTrue(File.status(dir + '/fixed.log.1'), 'a file of another name stays');
    } finally {
        Logger.setLogger({ id: 'TestFixed', type: 'VOID' });
    }
});

test('logger: a stacked file logger holds lines until its file is known', function () {
    var pool = global.ThreadPool, flushers = [];
    // The flusher's pool thread is only recorded: the test flushes itself.
    global.ThreadPool = { run: function (job) { flushers.push(job); return {}; } };
    Logger.setLogger({ id: 'TestStack', type: 'FILE', useStack: true, format: '{message}' });
    try {
        $log('S', 'early');
        Logger.setLogger({ id: 'TestStack', filePath: 'data/logs_stack/{date}.log' });
        assertEqual(flushers.length, 1, 'one flusher started');
        var logger = Logger.loggers.TestStack;
        $log('S', 'late');
        assertEqual(readLines(logger.logFilePath).length, 0, 'nothing written before the flush');
        logger.flush();
        assertEqual(readLines(logger.logFilePath).join(), 'early,late');
    } finally {
        Logger.setLogger({ id: 'TestStack', type: 'VOID' });
        global.ThreadPool = pool;
    }
});

test('logger: calls without params get them from the placeholders', function () {
    var cases = [
        ['$log("M", "Set [{path}] = {value:1}");', '$log("M", "Set [{path}] = {value:1}", {"path": path, "value": value});'],
        ["$log('M', \"{a}{a} {b.c}\")", "$log('M', \"{a}{a} {b.c}\", {\"a\": a, \"a\": a, \"b.c\": b.c})"],
        ['$log("M", "plain")', '$log("M", "plain")'],
        ['$log("M",   "x {y}", {y: 1}); f(1, 2);', '$log("M", "x {y}", {y: 1}); f(1, 2);'],
        ['$log("M", "say \\"{q}\\"")', '$log("M", "say \\"{q}\\"", {"q": q})']
    ];
    for (var i = 0; i < cases.length; i++) assertEqual(Logger.parseFile(cases[i][0]), cases[i][1], 'case ' + i);
    assertEqual(Logger.parseFile(''), '');
    assertEqual(Logger.parseFile(undefined), undefined);
});

test('logger: a line with many commas and no closing parenthesis is left alone', function () {
    var line = '$log("M", "m {x}", a' + new Array(21).join(', b') + '\n';
    assertEqual(Logger.parseFile(line), line);
});

test('logger: included files log their variables, unrewritten sources do not', function () {
    File.createPath('data');
    // Split so that the rewriting of this test file itself leaves the call alone.
    File.put('data/logging_script.js', 'var loggedValue = 41; loggedValue++; $' + 'log("Inc", "value {loggedValue}");');
    var lines = withHook(function () {
        include('data/logging_script.js');
        File.eval('data/logging_script.js');
        System.evaluate('raw.js', File.get('data/logging_script.js'));
    });
    assertEqual(lines.join(';'), 'Inc|value 42;Inc|value 42;Inc|value {loggedValue}');
});
