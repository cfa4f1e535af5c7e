// What a setting can hold: the type of its current value and, for some, a
// list of choices or a range. Writes through the request API are checked
// before they are made, and the user file's values before they are used,
// so that no value silently disarms the protection.
var SettingRules = (function () {
    // The actions the action script knows.
    var ACTIONS = ['shutdown', 'hibernate', 'none'];
    var DEPTH = 10;
    var SHOWN_LENGTH = 60;

    // The value as a reason quotes it: short, and on one line.
    function shown(value) {
        var text = typeof value == 'string' ? "'" + value + "'" : JSON.stringify(value);
        if (text === undefined) text = String(value);
        return oneLine(text.length > SHOWN_LENGTH ? text.substr(0, SHOWN_LENGTH) + '...' : text);
    }

    function refusal(keys, reason) {
        return { reason: oneLine(keys.join('/')) + ': ' + reason };
    }

    function listOf(text) {
        return String(text).split(',');
    }

    function isListed(list, value) {
        for (var i = 0; i < list.length; i++) if (list[i] === value) return true;
        return false;
    }

    // A number within [min, max]; off, when given, is also taken.
    function range(min, max, off) {
        return function (value) {
            if (value === off || (value >= min && !(value > max))) return undefined;
            var bounds = max === undefined ? 'at least ' + min : 'from ' + min + ' to ' + max;
            return shown(value) + ' is not ' + bounds + (off === undefined ? '' : ' (or ' + off + ': off)');
        };
    }

    // One of the choices the setting at choicesPath lists, and of the
    // known ones, when they are given.
    function choiceOf(choicesPath, known) {
        return function (value, read) {
            var listed = listOf(read(choicesPath, ''));
            if (isListed(listed, value) && (!known || isListed(known, value))) return undefined;
            return shown(value) + ' is not one of ' + shown(known ? listed.filter(function (c) { return isListed(known, c); }).join() : listed.join());
        };
    }

    // A count: a whole number from min on.
    function count(min) {
        var within = range(min);
        return function (value) {
            return value % 1 === 0 ? within(value) : shown(value) + ' is not a whole number';
        };
    }

    // A comma-separated list of known choices.
    function listFrom(known) {
        return function (value) {
            var items = listOf(value);
            for (var i = 0; i < items.length; i++)
                if (!isListed(known, items[i])) return shown(items[i]) + ' is not one of ' + shown(known.join());
            return undefined;
        };
    }

    // A setting whose default is false may hold an object once it is set.
    var SHAPES = {
        'protection/advancedActions': { enabled: false, shutdownActions: {} }
    };

    var RULES = {
        'logs/maxSize': count(0),
        'logs/backupCount': count(0),
        'acquisition/max': count(1),
        'i18n/defaultLanguage': choiceOf('i18n/languageList'),
        'i18n/localization': choiceOf('i18n/languageList'),
        'protection/loadSegment': count(1),
        'protection/shutdownDuration': range(0, 1800),
        'protection/shutdownTimer': range(0, 36000, -1),
        'protection/runTimeToEmptyLimit': range(0, 3600, -1),
        'protection/remainingCapacityLimit': range(0, 100),
        'protection/shutdownDelay': range(0, 36000),
        'protection/shutdownOptions': listFrom(ACTIONS),
        'protection/shutdownType': choiceOf('protection/shutdownOptions', ACTIONS)
    };

    function isPlainObject(value) {
        if (value === null || typeof value != 'object') return false;
        var proto = Object.getPrototypeOf(value);
        return proto === Object.prototype || proto === Array.prototype || proto === null;
    }

    // The store would take a "__proto__" key for the object's prototype.
    function holdsProtoKey(value, depth) {
        if (value === null || typeof value != 'object' || depth <= 0) return false;
        for (var key in value) {
            if (!hasOwn(value, key)) continue;
            if (key == '__proto__' || holdsProtoKey(value[key], depth - 1)) return true;
        }
        return false;
    }

    // "false" and "0" are what a form sends for an unchecked box.
    var BOOLEANS = { 'true': true, '1': true, 'false': false, '0': false };

    function toBoolean(value) {
        if (typeof value == 'boolean') return { value: value };
        var key = typeof value == 'string' ? String.trim(value).toLowerCase() : typeof value == 'number' ? String(value) : '';
        return hasOwn(BOOLEANS, key) ? { value: BOOLEANS[key] } : { reason: shown(value) + ' is not true or false' };
    }

    function toNumber(value) {
        var blank = typeof value == 'string' && String.trim(value) === '';
        var number = typeof value == 'string' || typeof value == 'number' ? Number(value) : NaN;
        return !blank && isFinite(number) ? { value: number } : { reason: shown(value) + ' is not a number' };
    }

    function toText(value) {
        if (typeof value == 'string') return { value: value };
        if (typeof value == 'number' || typeof value == 'boolean') return { value: String(value) };
        return { reason: shown(value) + ' is not a text' };
    }

    // To the type of the setting's current value; no current value takes
    // anything but a prototype.
    function typed(current, value) {
        switch (typeof current) {
        case 'number': return toNumber(value);
        case 'string': return toText(value);
        case 'boolean': return toBoolean(value);
        }
        if (!isPlainObject(current)) return holdsProtoKey(value, DEPTH) ? { reason: 'a key is __proto__' } : { value: value };
        if (!isPlainObject(value) || isArray(value) !== isArray(current))
            return { reason: shown(value) + ' is not ' + (isArray(current) ? 'a list' : 'an object') };
        return undefined;
    }

    // Each entry is checked as a setting of its own, typed by the current
    // object's entry. Strict: the first bad entry refuses the whole value.
    // Lenient (refused is a list): bad entries are left out and listed.
    function entries(keys, current, value, read, refused) {
        var result = isArray(value) ? [] : {};
        for (var key in value) {
            if (!hasOwn(value, key)) continue;
            var entryKeys = keys.concat([key]);
            var entry = key == '__proto__' ? refusal(entryKeys, 'a key is __proto__')
                : conform(entryKeys, hasOwn(current, key) ? current[key] : undefined, value[key], read, refused);
            if (entry.reason === undefined) result[key] = entry.value;
            else if (refused) refused.push({ keys: entryKeys, reason: entry.reason });
            else return entry;
        }
        return { value: result };
    }

    function conform(keys, current, value, read, refused) {
        var path = keys.join('/');
        if (hasOwn(SHAPES, path) && isPlainObject(value) && !isPlainObject(current)) current = SHAPES[path];
        var result = typed(current, value);
        if (result === undefined) return entries(keys, current, value, read, refused);
        var rule = hasOwn(RULES, path) ? RULES[path] : undefined;
        var reason = result.reason === undefined && rule ? rule(result.value, read) : result.reason;
        return reason === undefined ? result : refusal(keys, reason);
    }

    return {
        // {value} converted to what the setting at keys holds, or {reason}
        // it cannot hold it. current: the setting's value now; read(path,
        // def): another setting (choices are read through it).
        check: function (keys, current, value, read) {
            return conform(keys, current, value, read);
        },

        // The entries of a tree that it cannot hold, each {keys, reason}.
        refusals: function (keys, current, value, read) {
            var refused = [], result = conform(keys, current, value, read, refused);
            if (result.reason !== undefined) refused.push({ keys: keys, reason: result.reason });
            return refused;
        }
    };
})();
