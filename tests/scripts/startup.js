// Script-test runner: stands in for the application's scripts/startup.js.
// Each file named on the command line registers cases with test(); every
// case runs, failures are printed, and the last line counts them.
var ScriptTests = { cases: [] };

function test(name, body) {
    ScriptTests.cases.push({ name: name, body: body });
}

function describeValue(v) {
    try {
        var text = JSON.stringify(v);
        return text === undefined ? String(v) : text;
    } catch (e) {
        return String(v);
    }
}

function assertEqual(actual, expected, what) {
    if (actual !== expected)
        throw new Error((what ? what + ': ' : '') + 'expected ' + describeValue(expected) + ', got ' + describeValue(actual));
}

function assertTrue(value, what) {
    if (!value) throw new Error((what || 'assertion') + ' failed');
}

function assertThrows(body, check, what) {
    try {
        body();
    } catch (e) {
        if (check && !check(e)) throw new Error((what || 'exception') + ' did not match: ' + describeValue(e && e.message || e));
        return e;
    }
    throw new Error((what || 'call') + ' did not throw');
}

(function () {
    for (var i = 1; i < argv.length; i++) include(argv[i]);
    var passed = 0, failed = 0;
    for (var k = 0; k < ScriptTests.cases.length; k++) {
        var c = ScriptTests.cases[k];
        try {
            c.body();
            passed++;
        } catch (e) {
            failed++;
            System.print('FAIL ' + c.name + ': ' + (e && e.message !== undefined ? e.message : String(e)) +
                (e && e.lineNumber ? ' (' + e.fileName + ':' + e.lineNumber + ')' : ''));
        }
    }
    System.print(passed + ' passed, ' + failed + ' failed');
})();
