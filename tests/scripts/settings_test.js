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

test('settings: a deleted file is written again', function () {
    var settings = freshSettings();
    settings.set('protection/shutdownTimer', 90);
    settings.save();
    File.remove(SETTINGS_FILE);
    settings.checkUpdate();
    settings.checkUpdate();
    assertEqual(userFile().protection.shutdownTimer, 90);
});

test('settings: an invalid user file is reported, kept aside, and the defaults serve', function () {
    File.createPath('data/settings_test');
    File.put(SETTINGS_FILE, '{"protection": {"shutdownTimer": 3');
    File.remove(SETTINGS_FILE + '.invalid');
    var settings;
    var logs = captureLogs(function () {
        include('scripts/libs/store.js');
        Store.data = {};
        Modules.forceReload = true;
        settings = Modules.load('Settings', 'scripts/modules/settings.js',
            { fileName: SETTINGS_FILE, defaultsFile: 'scripts/config/defaults.json' });
        Modules.forceReload = false;
    });
    assertTrue(logs.join('\n').indexOf('Failed to parse JSON file') >= 0, logs.join('\n'));
    assertEqual(settings.get('protection/shutdownTimer'), -1);
    assertEqual(File.get(SETTINGS_FILE + '.invalid'), '{"protection": {"shutdownTimer": 3');
    settings.checkUpdate();
    assertEqual(JSON.stringify(userFile()), '{}', 'a good file takes its place');
});
