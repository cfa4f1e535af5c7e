// Diagnostics: the call stack and the time an operation takes.

// The stack at the caller: the engine's text without its message line and
// without this function's own frame.
function getCallStack() {
    try {
        throw new ReferenceError('getCallStack');
    } catch (e) {
        return String(e.stack).split('\n').slice(2).join('\n');
    }
}

var profile = (function () {
    var started = {};
    return function profile(operation) {
        var now = Date.now();
        if (!started.hasOwnProperty(operation)) {
            started[operation] = now;
            return '?';
        }
        var delay = now - started[operation];
        delete started[operation];
        $log('Profile', "> Profile operation '{operation}' -> {delay} ms", { operation: operation, delay: delay });
        return delay;
    };
})();
