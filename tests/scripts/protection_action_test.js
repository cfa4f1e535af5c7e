include('tests/protection_fixture.js');

// The action script runs for real, with a stub in place of the power tool.
var WORK = File.getCurrentWorkingDir();
var DIR = 'data/protection_action';
var STUB = WORK + '/tests/protection_power_stub.sh';
var POWER_LOG = WORK + '/' + DIR + '/power_calls.log';
var LABELS = JSON.parse(File.get('scripts/config/i18n/en.json'));

File.createPath(DIR);
Logger.setLogger({ id: 'LogFile', type: 'FILE', filePath: '{appPath}/' + DIR + '/{date}.log', maxSize: 1048576, backupCount: 3, format: '{date}|{module}|{message}' });
var LOG_FILE = Logger.loggers.LogFile.logFilePath;
envp = merge(envp, { TARVO_POWER_COMMAND: STUB });
System.setEnv('TARVO_POWER_COMMAND', STUB);
System.setEnv('TARVO_POWER_STUB_LOG', POWER_LOG);

function sh(command) {
    var result = System.exec('/bin/sh -c "' + command.replace(/"/g, '\\"') + '"', undefined, 1);
    assertEqual(result.returnValue, 0, command + ': ' + result.stderr);
    return result.stdout;
}

// Protection on the real action, with the labels and a countdown state.
function actionProtection(settings, state, hibernate) {
    var protection = freshProtection(settings, { realActions: true });
    Store.set('i18n', LABELS);
    Store.set('protection/state', state || { shutdownReason: 'shutdownDuration', shutdownDelay: 0 });
    File.remove(POWER_LOG);
    System.setEnv('TARVO_POWER_STUB_HIBERNATE', hibernate ? 'yes' : 'no');
    return protection;
}

function powerCalls() {
    return File.status(POWER_LOG) ? File.get(POWER_LOG).split('\n').filter(function (l) { return l; }) : [];
}

function scriptLines() {
    return File.get(LOG_FILE).split('\n').filter(function (l) { return / action\.sh /.test(l); });
}

// Runs the action and waits until the default script has written its line.
function runAction(protection, request) {
    var before = scriptLines().length, logs;
    logs = captureLogs(function () { protection.action(request); });
    assertTrue(waitFor(function () { return scriptLines().length > before; }), 'the script wrote its line');
    return { logs: logs.join('\n'), line: scriptLines().pop() };
}

// A script of the test's own that records its environment.
function recordingScript(folder, mode) {
    sh('mkdir -p "' + folder + '" && chmod 755 "' + folder + '"');
    var script = folder + '/record env.sh';
    File.put(script, '#!/bin/sh\nenv > "$(dirname "$0")/env.tmp" && mv "$(dirname "$0")/env.tmp" "$(dirname "$0")/env.txt"\n');
    sh('chmod ' + (mode || '755') + ' "' + script + '"');
    File.remove(folder + '/env.txt');
    return script;
}

function recordedEnvironment(folder) {
    assertTrue(waitFor(function () { return File.status(folder + '/env.txt'); }), 'the custom script ran');
    var env = {}, lines = File.get(folder + '/env.txt').split('\n');
    for (var i = 0; i < lines.length; i++) {
        var eq = lines[i].indexOf('=');
        if (eq > 0) env[lines[i].substr(0, eq)] = lines[i].substr(eq + 1);
    }
    return env;
}

test('action: hibernation where the machine cannot falls back to a shutdown with the message', function () {
    var protection = actionProtection({ shutdownType: 'hibernate' });
    var run = runAction(protection, { action: 'hibernate' });
    assertTrue(run.logs.indexOf("Hibernate action requested but hibernation is disabled, falling back to 'shutdown' action") >= 0, run.logs);
    assertTrue(/^\d{4}\/\d\d\/\d\d-\d\d:\d\d:\d\d\.\d{3} action\.sh UPS Triggered Shutdown: Battery runtime down to the shutdown duration$/.test(run.line), run.line);
    assertEqual(powerCalls().join(' | '),
        'can-hibernate | poweroff --message=UPS Triggered Shutdown: Battery runtime down to the shutdown duration');
    var sent = Acquisition.commands[0];
    assertEqual(sent.uid + ' ' + sent.command.action + ' ' + sent.command.reason + ' ' + sent.command.config.shutdownDuration,
        'UPS_A shutoffControl shutdownDuration 60');
});

test('action: a mains cut runs each listed shutdown type; after a fall-back the log names the action run', function () {
    var cases = [
        // shutdown type, the machine can hibernate, power calls, the action logged
        ['shutdown', false, 'poweroff --message=UPS Triggered Shutdown: Time on battery limit reached', 'shutdown'],
        ['hibernate', true, 'can-hibernate | hibernate --check-inhibitors=no', 'hibernate'],
        ['hibernate', false, 'can-hibernate | poweroff --message=UPS Triggered Shutdown: Time on battery limit reached', 'shutdown'],
        ['none', false, '', 'none']
    ];
    var listed = String(Settings.get('protection/shutdownOptions')).split(',');
    assertEqual(listed.join(), 'shutdown,hibernate,none', 'the listed choices');
    for (var i = 0; i < cases.length; i++) {
        var c = cases[i], what = c[0] + (c[1] ? ' (can hibernate)' : '');
        var protection = actionProtection({ shutdownType: c[0], shutdownTimer: 20 }, {}, c[1]);
        var battery = merge(ON_MAINS, { 'UPS.PowerSummary.PresentStatus.ACPresent': 0 });
        checkAt(protection, 1000000, ON_MAINS);
        var before = scriptLines().length, logs = captureLogs(function () {
            checkAt(protection, 1000010, battery);
            checkAt(protection, 1000030, battery);
        }).join('\n');
        assertTrue(waitFor(function () { return scriptLines().length > before; }), what + ': the script ran');
        assertEqual(powerCalls().join(' | '), c[2], what);
        assertTrue(logs.indexOf('"action": "' + c[3] + '"') > 0, what + ': ' + logs);
    }
});

test('action: hibernation where the machine can', function () {
    var protection = actionProtection({}, null, true);
    runAction(protection, { action: 'hibernate' });
    assertEqual(powerCalls().join(' | '), 'can-hibernate | hibernate --check-inhibitors=no');
});

test('action: "none" still sends the shut-off; the script only logs; no label, no message', function () {
    var cases = [[true, 1], [false, 0]];
    for (var i = 0; i < cases.length; i++) {
        var protection = actionProtection({ shutoffControl: cases[i][0] }, { shutdownReason: 'lowBattery', shutdownDelay: 0 });
        var run = runAction(protection, { action: 'none' });
        assertTrue(/ action\.sh $/.test(run.line), 'an empty message: ' + run.line);
        assertEqual(Acquisition.commands.length, cases[i][1], 'shut-off control ' + cases[i][0]);
        assertEqual(powerCalls().length, 0, 'no power call');
    }
});

test('action: the shell never evaluates the values it is given', function () {
    var protection = actionProtection({}, { shutdownReason: 'agentRunTimeToShutdown', shutdownDelay: 0 });
    var text = '$(touch pwned1) `touch pwned2` "; touch pwned3; " \'$HOME\'';
    Store.set(['i18n', '/Settings/ShutdownActions/agentRunTimeToShutdown'], text);
    var run = runAction(protection, { action: 'shutdown' });
    assertEqual(run.line.substr(run.line.indexOf(' action.sh ')), ' action.sh UPS Triggered Shutdown: ' + text);
    assertEqual(powerCalls().join(), 'poweroff --message=UPS Triggered Shutdown: ' + text);
    assertTrue(!File.status('pwned1') && !File.status('pwned2') && !File.status('pwned3'), 'nothing ran');
});

test('action: the inputs of an event reach a custom script, on a path with blanks', function () {
    var folder = WORK + '/' + DIR + '/custom scripts';
    var script = recordingScript(folder);
    var protection = actionProtection({ actionScript: script, shutoffControl: true });
    var cases = [
        { request: { action: 'event', event: 'onBattery', value: true }, expect: { value: '1', onBattery: 'true', message: 'On battery' } },
        { request: { action: 'event', event: 'shutdownLaunched', value: false }, expect: { value: '0', shutdownLaunched: 'false', message: undefined } },
        { request: { action: 'event', event: 'ready' }, expect: { value: 'none' } }
    ];
    for (var i = 0; i < cases.length; i++) {
        File.remove(folder + '/env.txt');
        protection.action(cases[i].request);
        var env = recordedEnvironment(folder);
        assertEqual(env.action + ' ' + env.event, 'event ' + cases[i].request.event);
        for (var name in cases[i].expect) assertEqual(env[name], cases[i].expect[name], cases[i].request.event + ': ' + name);
        assertEqual(env.appTitle, 'Tavex UPS Halyard');
        assertEqual(env.logFile, LOG_FILE);
        assertTrue(/^\d{4}\/\d\d\/\d\d-\d\d:\d\d:\d\d\.\d{3}$/.test(env.date), env.date);
    }
    assertEqual(Acquisition.commands.length, 0, 'events send no shut-off');
});

test('action: the shutdown inputs reach a custom script', function () {
    var folder = WORK + '/' + DIR + '/shutdown scripts';
    var protection = actionProtection({ actionScript: recordingScript(folder), shutdownDuration: 90 },
        { shutdownReason: 'shutdownTimer', shutdownDelay: 0 });
    protection.action({ action: 'shutdown' });
    var env = recordedEnvironment(folder);
    assertEqual([env.action, env.shutdownReason, env.shutdownDelay, env.shutdownDuration, env.message].join('|'),
        'shutdown|shutdownTimer|0|90|UPS Triggered Shutdown: Time on battery limit reached');
});

function shutdownNowAlarms() {
    var alarms = Store.get('alarms', {}), found = [];
    for (var key in alarms) if (/\|Local\.RunTimeToShutdown\/0$/.test(alarms[key])) found.push(alarms[key]);
    return found;
}

test('action: every shutdown is recorded as the end of a countdown, once', function () {
    var folder = WORK + '/' + DIR + '/launch record';
    var cases = [
        // the delay the check left, the action, "Shutdown now" alarms after it, the delay stored and given to the script
        [-1, 'shutdown', 1, 0],
        [-1, 'none', 1, 0],
        [0, 'shutdown', 0, 0],
        [-1, 'event', 0, -1]
    ];
    for (var i = 0; i < cases.length; i++) {
        var c = cases[i], what = c[0] + ' ' + c[1];
        var protection = actionProtection({ actionScript: recordingScript(folder) },
            { shutdownReason: 'mainDelayBeforeShutdown', shutdownDate: 999970, shutdownDelay: c[0] });
        System.setEnv('shutdownDelay', '-1');
        protection.action({ action: c[1], event: c[1] == 'event' ? 'ready' : undefined });
        var env = recordedEnvironment(folder), alarms = shutdownNowAlarms();
        assertEqual(alarms.length, c[2], what + ': ' + alarms.join());
        if (c[2]) assertTrue(/^1000000000\|3\|System\|/.test(alarms[0]), what + ': ' + alarms[0]);
        assertEqual(Store.get('protection/state/shutdownDelay'), c[3], what + ': the state');
        assertEqual(env.shutdownDelay, String(c[3]), what + ': the script\'s input');
    }
});

test('action: a script that others could change gives way to the packaged one', function () {
    var base = WORK + '/' + DIR + '/untrusted';
    var cases = [
        { what: 'group-writable script', folder: base + '/a', fileMode: '775', problem: 'or its folder is not owned' },
        { what: 'world-writable folder', folder: base + '/b', folderMode: '777', problem: 'or its folder is not owned' },
        { what: 'script of another user', folder: base + '/c', owner: '12345', problem: 'or its folder is not owned' },
        { what: 'missing script', folder: base + '/d', missing: true, problem: 'does not exist' }
    ];
    for (var i = 0; i < cases.length; i++) {
        var c = cases[i], script = recordingScript(c.folder, c.fileMode);
        if (c.folderMode) sh('chmod ' + c.folderMode + ' "' + c.folder + '"');
        if (c.owner) sh('chown ' + c.owner + ' "' + script + '"');
        if (c.missing) File.remove(script);
        var protection = actionProtection({ actionScript: script });
        var run = runAction(protection, { action: 'none' });
        assertTrue(run.logs.indexOf("Error: Action script '" + script + "' " + c.problem) >= 0, c.what + ': ' + run.logs);
        assertTrue(run.logs.indexOf("running the packaged 'bin/action.sh' instead") >= 0, c.what);
        System.sleep(200);
        assertTrue(!File.status(c.folder + '/env.txt'), c.what + ': the custom script did not run');
    }
});

test('action: "{appPath}" in the setting names the working folder', function () {
    var protection = actionProtection({ actionScript: '{appPath}/bin/action.sh' });
    var run = runAction(protection, { action: 'none' });
    assertTrue(run.logs.indexOf("Launch script '" + WORK + "/bin/action.sh'") >= 0, run.logs);
});

test('action: a failed shut-off is logged and the script starts all the same', function () {
    var protection = actionProtection();
    Acquisition.commandError = 'HID write failed on F005';
    var run = runAction(protection, { action: 'none' });
    assertTrue(run.logs.indexOf("Error: Shutoff control of device 'UPS_A' failed: HID write failed on F005") >= 0, run.logs);
});

function actionAlarms() {
    var alarms = Store.get('alarms', {}), found = [];
    for (var key in alarms) if (/\|System\.ActionScriptFailed\//.test(alarms[key])) found.push(alarms[key].replace(/^\d+\|/, ''));
    return found;
}

test('action: with no script to run a shutdown asks the power tool itself, with an alarm', function () {
    var cases = [
        // shutdown type, the machine can hibernate, power calls, alarms
        ['shutdown', false, 'poweroff --message=UPS Triggered Shutdown: Time on battery limit reached', '3|System|System.ActionScriptFailed/shutdown'],
        ['hibernate', true, 'can-hibernate | hibernate --check-inhibitors=no', '3|System|System.ActionScriptFailed/hibernate'],
        ['hibernate', false, 'can-hibernate | poweroff --message=UPS Triggered Shutdown: Time on battery limit reached', '3|System|System.ActionScriptFailed/shutdown'],
        ['none', false, '', '3|System|System.ActionScriptFailed/none'],
        ['event', false, '', '']
    ];
    assertTrue(File.rename('bin/action.sh', 'bin/action.sh.aside'));
    try {
        for (var i = 0; i < cases.length; i++) {
            var c = cases[i], what = c[0] + (c[1] ? ' (can hibernate)' : '');
            var protection = actionProtection({}, { shutdownReason: 'shutdownTimer', shutdownDelay: 0 }, c[1]);
            var logs = captureLogs(function () { protection.action({ action: c[0], event: 'onBattery', value: 1 }); }).join('\n');
            assertTrue(logs.indexOf("Error: Unable to extract the packaged action script 'bin/action.sh'") >= 0, what + ': ' + logs);
            assertTrue(waitFor(function () { return powerCalls().join(' | ') == c[2]; }), what + ': ' + powerCalls().join(' | '));
            assertEqual(actionAlarms().join(), c[3], what);
        }
    } finally {
        File.rename('bin/action.sh.aside', 'bin/action.sh');
    }
});

test('action: the default script runs from a private copy made at start, its folder gone at stop', function () {
    var folder = WORK + '/data/action', copy = folder + '/action.sh';
    var uid = String.trim(sh('/usr/bin/id -u'));
    function modes() {
        return sh('/usr/bin/stat -c %a:%u "' + folder + '" "' + copy + '"').split('\n').slice(0, 2).join(' ');
    }
    sh('rm -rf "' + folder + '"');
    // A temporary folder that takes nothing is no concern of the launch.
    System.setEnv('TMPDIR', WORK + '/no such folder');
    try {
        var protection = actionProtection();
    } finally {
        System.setEnv('TMPDIR', '');
    }
    assertEqual(protection.packagedCopy, copy, 'ready before any launch');
    assertEqual(File.get(copy), File.get('bin/action.sh'), 'the packaged text');
    assertEqual(modes(), '700:' + uid + ' 700:' + uid, 'folder and script are the agent\'s alone');
    runAction(protection, { action: 'none' });
    // A changed copy is written again.
    File.put(copy, '#!/bin/sh\necho tampered\n');
    runAction(protection, { action: 'none' });
    assertEqual(File.get(copy), File.get('bin/action.sh'));
    // A folder that others may enter is made again.
    sh('chmod 777 "' + folder + '"');
    runAction(protection, { action: 'none' });
    assertEqual(modes(), '700:' + uid + ' 700:' + uid, 'private again');
    protection.stop();
    assertEqual(File.status(folder), false, 'removed at stop');
    runAction(protection, { action: 'none' });
    assertTrue(File.status(copy).type == 'file', 'made again at the next need');
    protection.stop();
});

test('action: links are judged by the file they lead to and run through its real path', function () {
    var base = WORK + '/' + DIR + '/links';
    sh('rm -rf "' + base + '" && mkdir -p "' + base + '/open" "' + base + '/safe" && chmod 777 "' + base + '/open" && chmod 755 "' + base + '/safe"');
    var script = recordingScript(base + '/safe');
    // A link from a safe folder into a folder anyone may write is refused.
    var target = base + '/open/record env.sh';
    sh('cp "' + script + '" "' + target + '" && ln -s "' + target + '" "' + base + '/safe/into-open.sh"');
    var protection = actionProtection({ actionScript: base + '/safe/into-open.sh' });
    var run = runAction(protection, { action: 'none' });
    assertTrue(run.logs.indexOf("Error: Action script '" + base + "/safe/into-open.sh' or its folder is not owned") >= 0, run.logs);
    // A link in the open folder to the safe script runs the safe script by
    // its own path: the script writes beside itself, not beside the link.
    sh('ln -s "' + script + '" "' + base + '/open/to-safe.sh"');
    protection = actionProtection({ actionScript: base + '/open/to-safe.sh' });
    File.remove(base + '/safe/env.txt');
    protection.action({ action: 'none' });
    assertEqual(recordedEnvironment(base + '/safe').action, 'none');
    assertTrue(!File.status(base + '/open/env.txt'), 'not run through the link');
});
