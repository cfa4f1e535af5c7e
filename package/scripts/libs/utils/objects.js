// Objects and values: own keys, paths into trees, merges and copies.

function isArray(value) {
    return value !== null && typeof value == 'object' && value.constructor === Array;
}

// Own properties only: a key such as "constructor" or "__proto__" is never
// taken from the prototype.
function hasOwn(object, key) {
    return object !== null && object !== undefined && Object.prototype.hasOwnProperty.call(object, key);
}

// The message of an Error, or the text of anything else thrown.
function errorText(error) {
    return error && error.message !== undefined ? String(error.message) : String(error);
}

function getParam(value, defaultValue) {
    return value === undefined || value === null ? defaultValue : value;
}

function foreach(object, callback) {
    for (var key in object) if (callback(key, object[key]) === true) return;
}

function search(object, valueOrTest) {
    var test = typeof valueOrTest == 'function' ? valueOrTest : function (v) { return v === valueOrTest; };
    if (isArray(object)) {
        for (var i = 0; i < object.length; i++) if (test(object[i]) === true) return i;
        return undefined;
    }
    for (var key in object) if (test(object[key]) === true) return key;
    return undefined;
}

function findElement(object, value) {
    for (var key in object) if (object[key] == value) return key;
    return -1;
}

function isDefined(object) {
    if (object === undefined || object === null) return false;
    try {
        for (var i = 1; i < arguments.length; i++) {
            object = object[arguments[i]];
            if (object === undefined) return false;
        }
    } catch (e) {
        return false;
    }
    return true;
}

function pathKeys(path) {
    return isArray(path) ? path : String(path).split('/');
}

function getProperty(object, path, defaultValue) {
    var keys = pathKeys(path);
    if (path === '' || !keys.length) return defaultValue;
    for (var i = 0; i < keys.length; i++) {
        if (object === undefined || object === null) return defaultValue;
        object = object[keys[i]];
    }
    return object === undefined || object === null ? defaultValue : object;
}

function setProperty(object, path, value, mergeDepth) {
    var keys = pathKeys(path), node = object;
    for (var i = 0; i < keys.length - 1; i++) {
        if (node[keys[i]] === undefined || node[keys[i]] === null) node[keys[i]] = /^\d+$/.test(keys[i + 1]) ? [] : {};
        node = node[keys[i]];
    }
    var last = keys[keys.length - 1];
    node[last] = mergeDepth > 0 ? merge(node[last], value, mergeDepth) : value;
    return object;
}

// A new deep merge of a and b, b winning; neither is changed. Objects merge
// key by key (inherited keys included), arrays index by index; anything
// else replaces. Values depth levels down come back undefined.
function merge(a, b, depth) {
    if (depth === undefined) depth = 10;
    var result, sources = [a, b];
    for (var i = 0; i < sources.length; i++) {
        var taken = sources[i];
        if (taken === undefined || depth <= 0) continue;
        if (result === undefined || result === null) result = isArray(taken) ? [] : {};
        if (taken !== null && typeof taken == 'object') {
            // A primitive result stays as it is.
            if (typeof result != 'object' && typeof result != 'function') continue;
            for (var key in taken) result[key] = merge(result[key], taken[key], depth - 1);
        } else {
            result = taken;
        }
    }
    return result;
}

// A structural deep copy of own enumerable data; functions are shared, so
// closures keep working.
function copy(value) {
    if (value === null || typeof value != 'object') return value;
    if (value instanceof Date) return new Date(value.getTime());
    var result = Array.isArray(value) ? new Array(value.length) : {};
    for (var key in value) if (Object.prototype.hasOwnProperty.call(value, key)) result[key] = copy(value[key]);
    return result;
}
