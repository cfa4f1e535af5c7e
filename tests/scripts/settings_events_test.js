include('tests/foundation.js');
include('scripts/libs/modules.js');

var EVENTS_FILE = 'data/settings_events_test/config.json';

// Settings over the package defaults, with the events they raise collected as [src, data] texts.
function watchedSettings() {
    File.remove(EVENTS_FILE);
    include('scripts/libs/store.js');
    Store.data = {};
    Store.watchers = { ids: {}, pathes: {} };
    Modules.forceReload = true;
    var settings = Modules.load('Settings', 'scripts/modules/settings.js',
        { fileName: EVENTS_FILE, defaultsFile: 'scripts/config/defaults.json' });
    Modules.forceReload = false;
    var raised = [];
    File.eval('scripts/modules/settings_events.js').start(function (src, data) {
        raised.push(src.join('/') + ' ' + JSON.stringify(data));
    });
    return { settings: settings, raised: raised };
}

test('settings events: each change names its setting, a return to the default removes it', function () {
    var watched = watchedSettings(), settings = watched.settings;
    assertEqual(watched.raised.length, 0, 'nothing at the start');
    settings.set('i18n/localization', 'de');
    settings.set('protection/shutdownDuration', 120);
    settings.set('protection/shutdownDuration', 120);
    settings.set('protection/shutdownDuration', 60);
    settings.set('acquisition/devices/AB12', { host: 'h', type: 'hid_pdc' });
    settings.set('acquisition/devices/AB12', null);
    assertEqual(watched.raised.join('\n'), [
        'settings/config/i18n {"localization":"de"}',
        'settings/config/protection {"shutdownDuration":120}',
        'settings/config/protection {"shutdownDuration":null}',
        'settings/config/acquisition/devices/AB12 {"host":"h"}',
        'settings/config/acquisition/devices/AB12 {"type":"hid_pdc"}',
        'settings/config/acquisition/devices {"AB12":null}'
    ].join('\n'));
});

test('settings events: a reload of the settings file raises the keys it changed', function () {
    var watched = watchedSettings(), settings = watched.settings;
    settings.set('protection/shutdownTimer', 90);
    settings.save();
    watched.raised.length = 0;
    File.put(EVENTS_FILE, JSON.stringify({ protection: { shutdownTimer: 30 }, i18n: { localization: 'ja' } }));
    settings.lastConfigUpdateTime = 0;
    settings.load();
    assertEqual(watched.raised.sort().join('\n'), [
        'settings/config/i18n {"localization":"ja"}',
        'settings/config/protection {"shutdownTimer":30}'
    ].join('\n'));
});
