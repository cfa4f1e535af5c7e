include('tests/foundation.js');
include('scripts/libs/i18n.js');

// The package's own label folder, read the way the agent reads it.
var PACKAGE_LABELS = 'scripts/config/i18n';
var OFFERED = 'en,cz,de,es,fr,it,ja,ko,nl,pl,pt,uk,zh,zt';

test('labels: every file of the folder reads through the loader with the whole inventory', function () {
    var l = I18n.init({ path: PACKAGE_LABELS, code: 'en' });
    var codes = l.languageList.split(',').sort();
    assertEqual(codes.join(), 'cz,de,en,es,fr,it,ja,ko,nl,pl,pt,ru,uk,zh,zt');
    for (var i = 0; i < codes.length; i++) {
        assertEqual(l.load(codes[i]), true, codes[i]);
        assertEqual(Object.keys(l.labels).length, 372, codes[i]);
    }
});

test('labels: switching the language switches the texts, and unknown keys stand for themselves', function () {
    var l = I18n.init({ path: PACKAGE_LABELS, code: 'cz', languageList: OFFERED });
    assertEqual(l.get('/Settings/System/Language/zt'), 'Tradiční čínština (ZT)');
    l.load('de');
    assertEqual(l.get('/Menu/Settings'), 'Einstellungen');
    assertEqual(l.get('/Settings/System/DeviceScanningResult', 2), '2 Gerät(e) gefunden');
    l.load('en');
    assertEqual(l.get('/Menu/Settings'), 'Settings');
    // Looked up by the system, defined by no file.
    assertEqual(l.get('/Settings/Device/Network/Title'), '/Settings/Device/Network/Title');
    assertEqual(l.get('/Misc/Month', 3), '/Misc/Month');
});

test('labels: ru is chosen only once the language list offers it', function () {
    var l = I18n.init({ path: PACKAGE_LABELS, code: 'ru', languageList: OFFERED });
    assertEqual(l.language, 'en');
    assertEqual(l.get('/Menu/Status'), 'Status');
    l.languageList = OFFERED + ',ru';
    l.load('ru');
    assertEqual(l.get('/Menu/Status'), 'Состояние');
});

test('labels: the files give the duration units and the countdown notice', function () {
    var l = I18n.init({ path: PACKAGE_LABELS, code: 'en', languageList: OFFERED });
    assertEqual(I18n.getTime(3725), '1 h 02 min 05 s');
    assertEqual(l.get('/Alarm/Local.RunTimeToShutdown', { time: I18n.getTime(125) }), 'Shutdown in 2 min 05 s');
    l.load('ja');
    assertEqual(I18n.getTime(3725), '1 時間 02 分 05 秒');
});
