// What a setting can hold: the type of its current value and, for some, a
// list of choices or a range. Writes through the request API are checked
// before they are made, and the user file's values before they are used,
// so that no value silently disarms the protection. Bounds are those of the
// readers: the web UI's own limits are no bound here.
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

    // A number of at least 0 that is raised to floor, with a note, when it
    // is below it.
    function atLeast(floor, why) {
        var within = range(0);
        return function (value) {
            var reason = within(value);
            if (reason !== undefined || value >= floor) return reason;
            return { value: floor, note: shown(value) + ' is below ' + floor + ', ' + why + '; ' + floor + ' applies' };
        };
    }

    // One of the choices the setting at choicesPath lists.
    function choiceOf(choicesPath) {
        return function (value, read) {
            var listed = listOf(read(choicesPath, ''));
            return isListed(listed, value) ? undefined : shown(value) + ' is not one of ' + shown(listed.join());
        };
    }

    function oneOf(known) {
        return function (value) {
            return isListed(known, value) ? undefined : shown(value) + ' is not one of ' + shown(known.join());
        };
    }

    // A language code, with a region or without (en-gb): the labels are
    // those of its language, which the list at choicesPath holds.
    function languageOf(choicesPath) {
        var language = choiceOf(choicesPath);
        return function (value, read) {
            return language(String(value).split('-')[0], read) === undefined ? undefined
                : shown(value) + ' is not a code of one of ' + shown(read(choicesPath, ''));
        };
    }

    // A whole number within [min, max].
    function count(min, max) {
        var within = range(min, max);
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

    // The action script waits and the system then shuts down: a UPS given
    // less time cuts the power while the computer still runs.
    var SHUTDOWN_NEEDS = 30;

    // shutdownOptions lists what the web UI offers; the type is any action
    // the script knows.
    var RULES = {
        'logs/maxSize': count(0),
        'logs/backupCount': count(0),
        'acquisition/max': count(1),
        'httpServers/http/port': count(1, 65535),
        'i18n/defaultLanguage': choiceOf('i18n/languageList'),
        'i18n/localization': languageOf('i18n/languageList'),
        'protection/loadSegment': count(1),
        'protection/shutdownDuration': atLeast(SHUTDOWN_NEEDS, 'the least a shutdown needs'),
        'protection/shutdownTimer': range(0, undefined, -1),
        'protection/runTimeToEmptyLimit': range(0, undefined, -1),
        'protection/remainingCapacityLimit': range(0, 100),
        'protection/shutdownDelay': range(0),
        'protection/shutdownOptions': listFrom(ACTIONS),
        'protection/shutdownType': oneOf(ACTIONS)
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

    function isScalar(value) {
        return typeof value == 'string' || typeof value == 'number' || typeof value == 'boolean';
    }

    // By truthiness, except the texts "false" and "0" that a form sends
    // for an unchecked box.
    var FALSE_TEXTS = { 'false': true, '0': true };

    function toBoolean(value) {
        if (!isScalar(value)) return { reason: shown(value) + ' is not true or false' };
        if (typeof value == 'string' && hasOwn(FALSE_TEXTS, String.trim(value).toLowerCase())) return { value: false };
        return { value: !!value };
    }

    // By numeric conversion; a blank text is no number (it would give 0).
    function toNumber(value) {
        var blank = typeof value == 'string' && String.trim(value) === '';
        var number = isScalar(value) ? Number(value) : NaN;
        return !blank && isFinite(number) ? { value: number } : { reason: shown(value) + ' is not a number' };
    }

    function toText(value) {
        return isScalar(value) ? { value: String(value) } : { reason: shown(value) + ' is not a text' };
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
    // Lenient (check.refused is a list): bad entries are left out and listed.
    function entries(keys, current, value, check) {
        var result = isArray(value) ? [] : {};
        for (var key in value) {
            if (!hasOwn(value, key)) continue;
            var entryKeys = keys.concat([key]);
            var entry = key == '__proto__' ? refusal(entryKeys, 'a key is __proto__')
                : conform(entryKeys, hasOwn(current, key) ? current[key] : undefined, value[key], check);
            if (entry.reason === undefined) result[key] = entry.value;
            else if (check.refused) check.refused.push({ keys: entryKeys, reason: entry.reason });
            else return entry;
        }
        return { value: result };
    }

    // A rule answers nothing (the value stands), a reason, or {value, note}
    // for a value it raises.
    function conform(keys, current, value, check) {
        var path = keys.join('/');
        if (hasOwn(SHAPES, path) && isPlainObject(value) && !isPlainObject(current)) current = SHAPES[path];
        var result = typed(current, value);
        if (result === undefined) return entries(keys, current, value, check);
        var rule = hasOwn(RULES, path) ? RULES[path] : undefined;
        var verdict = result.reason === undefined && rule ? rule(result.value, check.read) : result.reason;
        if (verdict === undefined) return result;
        if (typeof verdict == 'string') return refusal(keys, verdict);
        check.notes.push(oneLine(path) + ': ' + verdict.note);
        return { value: verdict.value };
    }

    return {
        // {value, notes} with value converted to what the setting at keys
        // holds and notes telling what was raised, or {reason} it cannot
        // hold it. current: the setting's value now; read(path, def):
        // another setting (choices are read through it).
        check: function (keys, current, value, read) {
            var check = { read: read, notes: [] }, result = conform(keys, current, value, check);
            if (result.reason === undefined) result.notes = check.notes;
            return result;
        },

        // What a tree can hold: {value} without the entries it cannot hold,
        // each listed in refused {keys, reason}, and the notes.
        conformed: function (keys, current, value, read) {
            var check = { read: read, refused: [], notes: [] }, result = conform(keys, current, value, check);
            if (result.reason !== undefined) check.refused.push({ keys: keys, reason: result.reason });
            return { value: result.value, refused: check.refused, notes: check.notes };
        }
    };
})();
