// Labels: the user's language, its label file, and the lookup that fills a
// label's placeholders. Texts here and in the label files are UTF-8 bytes.
var I18n = (function () {
    var DEFAULT_LANGUAGE = 'en';
    var DEFINITION_FIELDS = ['name', 'time', 'shortDate', 'longDate', 'firstWeekDay', 'tempUnit'];
    // Locale names that stand for no language at all.
    var NEUTRAL_LOCALES = { c: true, posix: true };

    // A region row holds only the fields it changes.
    var languageDefinitions = {
        'cz': { name: '[cz] Čeština', time: 'HH:MM:ss', shortDate: 'yyyy-mm-dd', longDate: 'dd. mmmm yyyy', firstWeekDay: 1, tempUnit: 'C' },
        'de': { name: '[de] Deutsch', time: 'HH:MM:ss', shortDate: 'dd.mm.yyyy', longDate: 'd. mmmm yyyy', firstWeekDay: 1, tempUnit: 'C' },
        'en': { name: '[en] English', time: 'h:MM:ss tt', shortDate: 'mm/dd/yyyy', longDate: 'mmmm d, yyyy', firstWeekDay: 0, tempUnit: 'C' },
        'en-gb': { name: '[en-gb] English (United Kingdom)', firstWeekDay: 1 },
        'en-ca': { name: '[en-ca] English (Canada)', shortDate: 'dd/mm/yyyy' },
        'en-us': { name: '[en-us] English (USA)', shortDate: 'dd/mm/yyyy', tempUnit: 'F' },
        'es': { name: '[es] Castellano', time: 'HH:MM:ss', shortDate: 'dd/mm/yyyy', longDate: "d 'de' mmmm 'de' yyyy", firstWeekDay: 0, tempUnit: 'C' },
        'es-es': { name: '[es-es] Castellano (España)', firstWeekDay: 1, tempUnit: 'C' },
        'fr': { name: '[fr] Français', time: 'HH:MM:ss', shortDate: 'dd/mm/yyyy', longDate: 'd mmmm yyyy', firstWeekDay: 1, tempUnit: 'C' },
        'fr-ca': { name: '[fr-ca] Français (Canada)', shortDate: 'yyyy-mm-dd', firstWeekDay: 0, tempUnit: 'C' },
        'it': { name: '[it] Italiano', time: 'HH:MM:ss', shortDate: 'dd/mm/yyyy', longDate: 'dd mmmm yyyy', firstWeekDay: 1, tempUnit: 'C' },
        'ja': { name: '[ja] 日本', time: 'HH:MM:ss', shortDate: 'yyyy/mm/dd', longDate: "yyyy'年'm'月'd'日'", firstWeekDay: 0, tempUnit: 'C' },
        'ko': { name: '[ko] 한국어', time: 'HH:MM:ss', shortDate: 'yyyy/mm/dd', longDate: "yyyy'년'm'월'd'일'", firstWeekDay: 0, tempUnit: 'C' },
        'nl': { name: '[nl] Nederlands', time: 'HH:MM:ss', shortDate: 'dd/mm/yyyy', longDate: 'd mmmm yyyy', firstWeekDay: 1, tempUnit: 'C' },
        'pl': { name: '[pl] Polski', time: 'HH:MM:ss', shortDate: 'dd/mm/yyyy', longDate: 'd mmmm yyyy', firstWeekDay: 1, tempUnit: 'C' },
        'pt': { name: '[pt] Português', time: 'HH:MM:ss', shortDate: 'yyyy/mm/dd', longDate: "d 'de' mmmm 'de' yyyy", firstWeekDay: 1, tempUnit: 'C' },
        'pt-br': { name: '[pt-br] Português (Brasil)', shortDate: 'dd/mm/yyyy', firstWeekDay: 0, tempUnit: 'C' },
        'ru': { name: '[ru] Русский', time: 'HH:MM:ss', shortDate: 'dd.mm.yyyy', longDate: 'd mmmm yyyy', firstWeekDay: 1, tempUnit: 'C' },
        'uk': { name: '[uk] Українська', time: 'HH:MM:ss', shortDate: 'dd.mm.yyyy', longDate: 'd mmmm yyyy', firstWeekDay: 1, tempUnit: 'C' },
        'zh': { name: '[zh-si] 中文', time: 'pH:MM:ss', shortDate: 'yyyy-mm-dd', longDate: "yyyy'年'm'月'd'日'", firstWeekDay: 0, tempUnit: 'C' },
        'zt': { name: '[zh-tr] 中國傳統', time: 'pH:MM:ss', shortDate: 'yyyy-mm-dd', longDate: "yyyy'年'm'月'd'日'", firstWeekDay: 0, tempUnit: 'C' }
    };

    // Lower-case words of locale names, languages and countries alike.
    var idConversion = {
        'german': 'de', 'english': 'en', 'french': 'fr', 'italian': 'it', 'japanese': 'ja', 'dutch': 'nl',
        'portuguese': 'pt', 'polish': 'pl', 'spanish': 'es', 'estonian': 'et', 'russian': 'ru', 'ukrainian': 'uk',
        'chinese': 'zh', 'chinese (traditional)': 'zt',
        'canada': 'ca', 'united kingdom': 'gb', 'united states': 'us', 'brazil': 'br', 'spain': 'es', 'estonia': 'ee'
    };

    // Until a language's own file is read, the English units.
    var units = { h: 'h', m: 'min', s: 's' };

    // A locale word longer than a code becomes its code, or its first two letters.
    function codeOf(word) {
        if (word === undefined || word.length <= 2) return word;
        return hasOwn(idConversion, word) ? idConversion[word] : word.substr(0, 2);
    }

    function defaultLanguage(localization) {
        return localization.defaultLanguage || DEFAULT_LANGUAGE;
    }

    function codeFromLocale(localization) {
        var pieces = String(System.getLocale()).toLowerCase().split(/[-_.]/);
        var language = pieces[0], country = pieces[1];
        $log('I18n', "Retrieve localization from System.getLocale(): '{language}' / '{country}'",
            { language: language, country: country });
        var code = hasOwn(NEUTRAL_LOCALES, language) ? defaultLanguage(localization) : codeOf(language);
        $log('I18n', "Retrieve localization code: '{code}'", { code: code });
        return code;
    }

    function languageListOf(path) {
        var bases = [], files = File.getFileList(path);
        for (var file in files) bases.push(File.pathInfo(file).base);
        return bases.join(',');
    }

    // Exact membership: "c" must not match inside "cz".
    function isListed(languageList, language) {
        var codes = String(languageList).split(',');
        for (var i = 0; i < codes.length; i++) if (String.trim(codes[i]) === language) return true;
        return false;
    }

    function applyDefinitions(localization, code) {
        if (!hasOwn(languageDefinitions, code)) return;
        var lgCfg = languageDefinitions[code];
        for (var i = 0; i < DEFINITION_FIELDS.length; i++) {
            var cfg = DEFINITION_FIELDS[i];
            if (!hasOwn(lgCfg, cfg) || localization[cfg] === lgCfg[cfg]) continue;
            localization[cfg] = lgCfg[cfg];
            $log('I18n', "Set language definitions: '{cfg}' = '{lgCfg[cfg]}'", { cfg: cfg, 'lgCfg[cfg]': lgCfg[cfg] });
        }
    }

    function readLabels(path) {
        return JSON.decode(File.get(path));
    }

    // True when the language's own file was read, false for the English one.
    function load(code) {
        if (code !== undefined) this.code = code;
        this.language = String(this.code).split('-')[0];
        if (!isListed(this.languageList, this.language)) this.code = this.language = defaultLanguage(this);
        applyDefinitions(this, this.language);
        if (this.code != this.language) applyDefinitions(this, this.code);
        this.labelsFile = S('{path}/{language}.json', this);
        $log('I18n', "Set language file: '{labelsFile}'", this);
        if (File.exist(this.labelsFile)) {
            this.labels = readLabels(this.labelsFile);
            $log('+I18n', 'Localization file loaded: {localization:2}', { localization: this });
            units = { h: this.labels['/Misc/Unit.h'], m: this.labels['/Misc/Unit.m'], s: this.labels['/Misc/Unit.s'] };
            return true;
        }
        $log('I18n', "Error: Labels file not found: '{labelsFile}' -> Revert to English", this);
        var english = S('{path}/en.json', this);
        // Without even the English file every key stands for itself.
        this.labels = File.exist(english) ? readLabels(english) : {};
        return false;
    }

    function get(key) {
        var labels = this.labels || {};
        var text = hasOwn(labels, key) && labels[key] ? labels[key] : key;
        var args = Array.prototype.slice.call(arguments, 1);
        return S.apply(null, [text].concat(args));
    }

    function two(n) {
        return String.leftPad(n, 2, '0');
    }

    return {
        languageDefinitions: languageDefinitions,
        idConversion: idConversion,

        init: function (localization) {
            if (!localization.path) throw new Error("I18n: Missing 'path' in localization settings");
            if (!localization.code) localization.code = codeFromLocale(localization);
            if (!localization.languageList) localization.languageList = languageListOf(localization.path);
            localization.load = load;
            localization.get = get;
            localization.load();
            return localization;
        },

        // The labels of the language the settings choose, looked up by the global L.
        fromSettings: function (settings) {
            var localization = this.init({
                code: settings.get('i18n/localization'),
                languageList: settings.get('i18n/languageList'),
                defaultLanguage: settings.get('i18n/defaultLanguage'),
                path: 'scripts/config/i18n'
            });
            global.L = function () { return localization.get.apply(localization, arguments); };
            return localization;
        },

        // Seconds as hours, minutes and seconds with the label file's units.
        getTime: function (t) {
            var h = Math.floor(t / 3600), m = Math.floor((t % 3600) / 60), s = t % 60, text = '';
            if (h > 0) text += h + ' ' + units.h + ' ';
            if (m > 0 || h > 0) text += (h > 0 ? two(m) : m) + ' ' + units.m + ' ';
            return text + (h + m > 0 ? two(s) : s) + ' ' + units.s;
        }
    };
})();
