include('tests/foundation.js');
include('scripts/libs/i18n.js');

var LABELS = 'tests/i18n_labels';

// init with the system locale replaced by the given name.
function initWithLocale(locale, options) {
    var original = System.getLocale;
    System.getLocale = function () { return locale; };
    try {
        return I18n.init(merge({ path: LABELS, languageList: 'en,cz,fr,zt' }, options || {}));
    } finally {
        System.getLocale = original;
    }
}

test('i18n: the system locale gives the language, or the default one', function () {
    var cases = [
        ['English_United States.1252', undefined, 'en'],
        ['fr_FR.UTF-8', undefined, 'fr'],
        ['Chinese (Traditional)_Taiwan.950', undefined, 'zt'],
        ['Estonian_Estonia.1257', undefined, 'en'],  // et is not listed
        ['de_DE.UTF-8', 'fr', 'fr'],
        // No language at all; "c" must not select cz.
        ['C', undefined, 'en'],
        ['POSIX', undefined, 'en'],
        ['C.UTF-8', 'fr', 'fr']
    ];
    for (var i = 0; i < cases.length; i++) {
        var localization = initWithLocale(cases[i][0], { defaultLanguage: cases[i][1] });
        assertEqual(localization.code, cases[i][2], cases[i][0]);
        assertEqual(localization.language, cases[i][2], cases[i][0]);
    }
});

test('i18n: a listed language matches only as a whole code', function () {
    assertEqual(I18n.init({ path: LABELS, code: 'c', languageList: 'cz,fr' }).language, 'en');
    assertEqual(I18n.init({ path: LABELS, code: 'r', languageList: 'fr', defaultLanguage: 'fr' }).code, 'fr');
    assertEqual(I18n.init({ path: LABELS, code: 'fr', languageList: 'en, fr' }).language, 'fr');
});

test('i18n: a region takes its own fields over those of its language', function () {
    var l = I18n.init({ path: LABELS, code: 'en-gb', languageList: 'en,fr' });
    assertEqual(l.language, 'en');
    assertEqual(l.code, 'en-gb');
    assertEqual(l.labelsFile, LABELS + '/en.json');
    assertEqual(l.firstWeekDay, 1);
    assertEqual(l.name, '[en-gb] English (United Kingdom)');
    assertEqual([l.time, l.shortDate, l.longDate, l.tempUnit].join('|'), 'h:MM:ss tt|mm/dd/yyyy|mmmm d, yyyy|C');

    var units = [];
    l.load('en-us');
    units.push(l.tempUnit);
    assertEqual(l.load('fr'), true);
    units.push(l.tempUnit);
    assertEqual(l.load('en'), true);
    units.push(l.tempUnit, l.shortDate, l.firstWeekDay);
    assertEqual(units.join(), 'F,C,C,mm/dd/yyyy,0');
});

test('i18n: a language without its file reads the English labels', function () {
    var l = I18n.init({ path: LABELS, code: 'cz', languageList: 'en,cz' });
    assertEqual(l.load(), false);
    assertEqual(l.get('/Greeting', 'Eva'), 'Hello Eva');
    assertEqual([l.code, l.language, l.shortDate].join(), 'cz,cz,yyyy-mm-dd', 'the definitions stay cz');
    var none = I18n.init({ path: 'tests/no_labels', code: 'fr', languageList: 'fr' });
    assertEqual(none.get('/Greeting', 'x'), '/Greeting', 'without even English, keys stand for themselves');
});

test('i18n: get fills the label, or the key itself, from the arguments', function () {
    var l = I18n.init({ path: LABELS, code: 'en', languageList: 'en' });
    assertEqual(l.get('/Greeting', 'world'), 'Hello world');
    assertEqual(l.get('/Named', { count: 3 }), '3 devices');
    assertEqual(l.get('/No/Such/{0}', 'key'), '/No/Such/key');
    assertEqual(l.get('/Empty'), '/Empty');
    assertEqual(l.get('constructor'), 'constructor');
});

test('i18n: getTime writes hours, minutes and seconds with the units read', function () {
    I18n.init({ path: LABELS, code: 'en', languageList: 'en' });
    var cases = [[3725, '1 h 02 min 05 s'], [59, '59 s'], [60, '1 min 00 s'], [3600, '1 h 00 min 00 s'], [0, '0 s']];
    for (var i = 0; i < cases.length; i++) assertEqual(I18n.getTime(cases[i][0]), cases[i][1], String(cases[i][0]));
    I18n.init({ path: LABELS, code: 'fr', languageList: 'fr' });
    assertEqual(I18n.getTime(61), '1 mn 01 sec');
    I18n.init({ path: LABELS, code: 'cz', languageList: 'cz' });  // English file: the units stay
    assertEqual(I18n.getTime(61), '1 mn 01 sec');
});

test('i18n: the language list comes from the folder, and a path is required', function () {
    var list = I18n.init({ path: LABELS, code: 'fr' }).languageList;
    assertEqual(list.split(',').sort().join(), 'en,fr');
    assertThrows(function () { I18n.init({ code: 'en' }); },
        function (e) { return e instanceof Error && e.message == "I18n: Missing 'path' in localization settings"; });
});
