include('tests/foundation.js');
include('scripts/libs/modules.js');

var SETTINGS_FILE = 'data/settings_test/config.json';

function freshSettings() {
    File.remove(SETTINGS_FILE);
    include('scripts/libs/store.js');
    Store.data = {};
    Store.watchers = { ids: {}, pathes: {} };
    Modules.forceReload = true;
    var settings = Modules.load('Settings', 'scripts/modules/settings.js',
        { fileName: SETTINGS_FILE, defaultsFile: 'scripts/config/defaults.json' });
    Modules.forceReload = false;
    return settings;
}

function userFile() {
    return JSON.parse(File.get(SETTINGS_FILE));
}

test('settings: only differences from the defaults reach the user file', function () {
    var settings = freshSettings();
    assertEqual(settings.set('protection/shutdownType', 'shutdown'), 1);
    settings.save();
    assertEqual(JSON.stringify(userFile()), '{"protection":{"shutdownType":"shutdown"}}');
    assertEqual(settings.set('protection/shutdownType', 'hibernate'), 1, 'back to the default');
    settings.save();
    assertEqual(userFile().protection.shutdownType, undefined, 'the key is gone from the file');
    assertEqual(settings.get('protection/shutdownType'), 'hibernate');
});

test('settings: objects write only keys the defaults know; reads merge the layers', function () {
    var settings = freshSettings();
    settings.set('systray', { notificationIcon: false, foo: 1 });
    settings.set('httpServers/http/port', 8080);
    settings.save();
    assertEqual(JSON.stringify(userFile().systray), '{"notificationIcon":false}');
    var http = settings.get('httpServers/http');
    assertEqual(http.port + ' ' + http.fromAddress + ' ' + http.defaultPage, '8080 127.0.0.1 index.html');
    http.port = 1;
    assertEqual(settings.get('httpServers/http/port'), 8080, 'a read gives a copy');
    assertEqual(settings.get('logs/path', 'caller'), '{appPath}/data/logs/{date}.log');
    assertEqual(settings.get('logs/modules', ''), '');
});

test('settings: null removes the user value', function () {
    var settings = freshSettings();
    settings.set('protection/powerSource', 'ABC');
    assertEqual(settings.get('protection/powerSource'), 'ABC');
    settings.set('protection/powerSource', null);
    assertEqual(settings.get('protection/powerSource'), '');
});

test('settings: an outside edit is seen and removed keys go', function () {
    var settings = freshSettings();
    settings.set('protection/shutdownTimer', 120);
    settings.set('protection/shutdownType', 'shutdown');
    settings.save();
    System.sleep(1100);
    File.put(SETTINGS_FILE, '{"protection":{"shutdownTimer":300}}');
    settings.checkUpdate();
    assertEqual(settings.get('protection/shutdownTimer'), 300);
    assertEqual(settings.get('protection/shutdownType'), 'hibernate', 'the key the file dropped is gone');
    File.put(SETTINGS_FILE, '{"protection":{"shutdownTimer":301}}');
    settings.checkUpdate();
    assertEqual(settings.get('protection/shutdownTimer'), 301, 'a second edit within the same second');
});

// The file's time has whole seconds: once its second is over and the bytes
// were read again, only a new time makes the file worth reading.
test('settings: a file whose second has passed is read again only when its time moves', function () {
    var past = new Date().getTime() - 10000;
    function putAt(text, time) {
        File.put(SETTINGS_FILE, text);
        File.setTime(SETTINGS_FILE, time);
    }
    freshSettings();
    putAt('{"protection":{"shutdownTimer":200}}', past);
    Modules.forceReload = true;
    var settings = Modules.load('Settings', 'scripts/modules/settings.js',
        { fileName: SETTINGS_FILE, defaultsFile: 'scripts/config/defaults.json' });
    Modules.forceReload = false;
    assertEqual(settings.get('protection/shutdownTimer'), 200);
    settings.checkUpdate();
    putAt('{"protection":{"shutdownTimer":201}}', past);
    settings.checkUpdate();
    assertEqual(settings.get('protection/shutdownTimer'), 200, 'the same settled time is not read');
    File.setTime(SETTINGS_FILE, past + 5000);
    settings.checkUpdate();
    assertEqual(settings.get('protection/shutdownTimer'), 201, 'a new time is read');
});

test('settings: a deleted file is written again', function () {
    var settings = freshSettings();
    settings.set('protection/shutdownTimer', 90);
    settings.save();
    File.remove(SETTINGS_FILE);
    settings.checkUpdate();
    settings.checkUpdate();
    assertEqual(userFile().protection.shutdownTimer, 90);
});

function loadWithLogs() {
    var settings;
    var logs = captureLogs(function () {
        include('scripts/libs/store.js');
        Store.data = {};
        Modules.forceReload = true;
        settings = Modules.load('Settings', 'scripts/modules/settings.js',
            { fileName: SETTINGS_FILE, defaultsFile: 'scripts/config/defaults.json', taskScheduler: NO_SCHEDULER });
        Modules.forceReload = false;
    });
    return { settings: settings, logs: logs.join('\n') };
}

// Settings with a scheduler save only when asked, as in the agent.
var NO_SCHEDULER = { addTask: function () {}, removeTask: function () {}, bringForward: function () {}, now: function () { return 0; } };

function writeInPlace(mode, text) {
    var file = new File();
    file.open(SETTINGS_FILE, mode);
    file.write(text);
    file.close();
}

test('settings: an unparsable user file is reported, never renamed or written over, and read again once it changes', function () {
    File.createPath('data/settings_test');
    File.remove(SETTINGS_FILE + '.invalid');
    var first = '{"protection": {"shutdownTimer": 300, ', second = '"shutdownType": "shutdown"}}';
    writeInPlace('wb', first);
    var loaded = loadWithLogs(), settings = loaded.settings;
    assertTrue(loaded.logs.indexOf('Failed to parse JSON file') >= 0, loaded.logs);
    assertEqual(settings.get('protection/shutdownTimer'), -1, 'the defaults serve');
    assertEqual(settings.set('protection/shutdownDuration', 90), 1);
    settings.checkUpdate();
    assertEqual(settings.save(), false, 'nothing is saved over the file');
    assertEqual(File.get(SETTINGS_FILE), first, 'the file is as the editor left it');
    assertTrue(!File.exist(SETTINGS_FILE + '.invalid'), 'nothing is renamed aside');
    // The editor's second piece, 1.5 s later: the whole file is read.
    System.sleep(1500);
    writeInPlace('ab', second);
    settings.checkUpdate();
    assertEqual(settings.get('protection/shutdownTimer'), 300);
    assertEqual(settings.get('protection/shutdownType'), 'shutdown');
    settings.checkUpdate();
    assertEqual(File.get(SETTINGS_FILE), first + second, 'the edit is kept as written');
    assertEqual(settings.set('protection/shutdownTimer', 120), 1);
    settings.checkUpdate();
    assertEqual(JSON.stringify(userFile().protection), '{"shutdownTimer":120,"shutdownType":"shutdown"}', 'saves go on');
});

test('settings: a user file value its setting cannot hold is logged and its default applies; the file stays as it is', function () {
    File.createPath('data/settings_test');
    var text = JSON.stringify({
        protection: { shutdownType: 'Shutdown', shutdownTimer: 300, shutdownDuration: -5, enabled: 'sometimes',
            advancedActions: { enabled: true, shutdownActions: { onBattery: true } } },
        logs: { maxSize: -1 },
        i18n: { defaultLanguage: { code: 'de' } },
        systray: { notificationIcon: false },
        acquisition: { devices: { UPS0000001: { type: 'hid_pdc' } } }
    });
    writeInPlace('wb', text);
    var loaded = loadWithLogs(), settings = loaded.settings;
    var expected = [
        "protection/shutdownType: 'Shutdown' is not one of 'shutdown,hibernate,none'; its default applies",
        'protection/shutdownDuration: -5 is not from 0 to 1800; its default applies',
        "protection/enabled: 'sometimes' is not true or false; its default applies",
        'logs/maxSize: -1 is not at least 0; its default applies',
        'i18n/defaultLanguage: {"code":"de"} is not a text; its default applies'
    ];
    for (var i = 0; i < expected.length; i++)
        assertTrue(loaded.logs.indexOf("Settings|Error: '" + SETTINGS_FILE + "': " + expected[i]) >= 0, expected[i] + '\n' + loaded.logs);
    var held = [settings.get('protection/shutdownType'), settings.get('protection/shutdownDuration'), settings.get('protection/enabled'),
        settings.get('logs/maxSize'), settings.get('i18n/defaultLanguage')];
    assertEqual(held.join(), 'hibernate,60,true,1048576,en', 'the defaults apply');
    var kept = [settings.get('protection/shutdownTimer'), settings.get('systray/notificationIcon'),
        settings.get('protection/advancedActions/shutdownActions/onBattery'), settings.get('acquisition/devices/UPS0000001/type')];
    assertEqual(kept.join(), '300,false,true,hid_pdc', 'good values stay');
    settings.checkUpdate();
    assertEqual(File.get(SETTINGS_FILE), text, 'the file is as the user wrote it');
});

test('settings: a failed save keeps the old file, is logged, stays pending and is tried again', function () {
    var settings = loadWithLogs().settings;
    settings.set('protection/shutdownTimer', 30);
    settings.checkUpdate();
    var put = File.put, attempts = 0;
    File.put = function () { attempts++; return false; };
    var logs;
    try {
        settings.set('protection/shutdownTimer', 40);
        logs = captureLogs(function () { settings.checkUpdate(); }).join('\n');
        assertEqual(settings.setAndSave('protection/shutdownTimer', 50), false, 'an answer that the change is not on disk');
        File.put = function () { attempts++; throw new Error('disk gone'); };
        settings.checkUpdate();
    } finally {
        File.put = put;
    }
    assertTrue(logs.indexOf("Error: Unable to save user settings to '" + SETTINGS_FILE + "'") >= 0, logs);
    assertEqual(attempts, 3);
    assertEqual(userFile().protection.shutdownTimer, 30, 'the old file stays');
    settings.checkUpdate();
    assertEqual(userFile().protection.shutdownTimer, 50, 'the pending change is written at the next check');
});

test('settings: setAndSave answers after the change is on disk', function () {
    var settings = loadWithLogs().settings;
    settings.checkUpdate();
    assertEqual(settings.setAndSave('protection/shutdownTimer', 75), 1);
    assertEqual(userFile().protection.shutdownTimer, 75);
    assertEqual(settings.setAndSave('protection/shutdownTimer', 75), 0, 'no change, nothing to write');
});

test('settings: a write while another thread saves is never lost', function () {
    include('scripts/libs/core/thread.js');
    var settings = loadWithLogs().settings, trials = Number(envp.TARVO_SETTINGS_RACE_TRIALS || 200), lost = [];
    settings.checkUpdate();
    for (var i = 0; i < trials; i++) {
        settings.set('protection/powerSource', 'other' + i);
        var saver = { started: false, done: false };
        ThreadPool.run(function () {
            saver.started = true;
            try { settings.save(); } finally { saver.done = true; }
        });
        // The write lands while the other thread is inside its save.
        while (!saver.started) System.sleep(0);
        settings.set('protection/powerSource', 'UPS' + i);
        while (!saver.done) System.sleep(1);
        settings.checkUpdate();
        if (userFile().protection.powerSource !== 'UPS' + i) lost.push(i);
    }
    assertEqual(lost.length, 0, 'lost trials: ' + lost.join(','));
});

test('settings: an object default without keys is not set as a whole', function () {
    var settings = freshSettings();
    assertEqual(settings.set('acquisition/devices', { '0727102239': { type: 'hid_pdc' } }), false);
    assertEqual(JSON.stringify(settings.get('acquisition/devices', {})), '{}');
    assertEqual(settings.set('acquisition/devices/0727102239', { type: 'hid_pdc' }), 1, 'its entries are');
    assertEqual(JSON.stringify(settings.get('acquisition/devices')), '{"0727102239":{"type":"hid_pdc"}}');
});

// The agent's run loop, until done() holds or the limit has passed; its
// waits end by 3 s, when it looks at the limit.
function runLoopUntil(done, limitMs) {
    var end = new Date().getTime() + limitMs, longest = TaskScheduler.LONGEST_WAIT;
    TaskScheduler.LONGEST_WAIT = 3000;
    try {
        for (;;) {
            TaskScheduler.runTaskList();
            if (done()) return true;
            if (new Date().getTime() > end) return false;
            TaskScheduler.waitForDue();
        }
    } finally {
        TaskScheduler.LONGEST_WAIT = longest;
    }
}

test('settings: with the file watched, an outside edit is read at once and a set saved within a second, with no check in between', function () {
    include('scripts/libs/core/thread.js');
    include('scripts/libs/task_scheduler.js');
    File.createPath('data/settings_test');
    File.put(SETTINGS_FILE, '{"protection": {"shutdownTimer": 300}}');
    Store.data = {};
    Store.watchers = { ids: {}, pathes: {} };
    TaskScheduler.taskList = {};
    Modules.forceReload = true;
    var settings = Modules.load('Settings', 'scripts/modules/settings.js',
        { fileName: SETTINGS_FILE, defaultsFile: 'scripts/config/defaults.json', taskScheduler: TaskScheduler });
    Modules.forceReload = false;
    var checks = 0, check = settings.checkUpdate;
    settings.checkUpdate = function () { checks++; return check.apply(this, arguments); };
    settings.start();
    try {
        var task = function () { return TaskScheduler.taskList['Check Settings Update']; };
        assertTrue(runLoopUntil(function () { return settings.fileWatch && task().date > TaskScheduler.now() + 30000; }, WAIT_CEILING),
            'the file is watched and checked once more');
        checks = 0;
        runLoopUntil(function () { return false; }, 2000);
        assertEqual(checks, 0, 'no check while nothing changes');

        // Told by the dates the watch and the set give the check, not by how
        // long a loaded machine takes to run it.
        File.put(SETTINGS_FILE, '{"protection": {"shutdownTimer": 120}}');
        assertTrue(waitFor(function () { return task().date < TaskScheduler.now() + 30000; }), 'the edit brings the check forward');
        assertTrue(task().date <= TaskScheduler.now(), 'due at once');
        assertTrue(runLoopUntil(function () { return settings.get('protection/shutdownTimer') == 120; }, WAIT_CEILING), 'the edit is read');

        settings.set('protection/shutdownType', 'shutdown');
        assertTrue(task().date <= TaskScheduler.now() + settings.CHECK_PERIOD, 'due within about a second');
        assertTrue(runLoopUntil(function () { return userFile().protection.shutdownType == 'shutdown'; }, WAIT_CEILING), 'the set is saved');
        assertEqual(userFile().protection.shutdownTimer, 120, 'over the edited file');

        // Without its folder the watch ends: the check polls every second again.
        File.removeDirectory('data/settings_test');
        assertTrue(runLoopUntil(function () { return !settings.fileWatch; }, WAIT_CEILING), 'the watch ends with its folder');
        assertEqual(task().interval, settings.CHECK_PERIOD);
    } finally {
        settings.stop();
        File.createPath('data/settings_test');
    }
});
