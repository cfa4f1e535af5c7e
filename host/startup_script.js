// Built into the executable: defines global, load and include, opens the
// executable as the package and runs the application's entry script.
var global = this;

// {content, time} of a package member or, failing that, of a disk file.
function load(fileName) {
    if (!System.package) {
        // The file started, even once another was put at its path.
        System.package = new File(System.executable, 'rb');
        System.package.initAFS();
    }
    if (!load.mode) load.mode = System.package.afs ? 'AFS' : 'DISK';
    var fsd = load.mode == 'AFS' ? System.package.afs.fsd : null;
    if (fsd && Object.prototype.hasOwnProperty.call(fsd, fileName))
        return { content: System.package.extract(fileName), time: fsd[fileName].time };
    var file = new File(fileName, 'rb');
    var result = { content: file.read(), time: file.time };
    file.close();
    return result;
}

// Evaluates each exact path once.
function include(fileName) {
    include.once(fileName, function () {
        System.evaluate(fileName, load(fileName).content);
    });
}
include.list = {};

// Runs evaluate for a path not yet in include.list. A path is marked before
// it loads, so a failing include is not retried and a file that includes
// itself is skipped; another thread including a path that is still loading
// waits (its lock leaves the engine to the others) until the load is over.
include.once = (function () {
    var loading = {};
    return function (fileName, evaluate) {
        var list = include.list;
        if (!list.hasOwnProperty(fileName)) {
            var mutex = new Mutex();
            mutex.lock();
            // The lock let other threads run: look again.
            if (!list.hasOwnProperty(fileName)) {
                list[fileName] = true;
                loading[fileName] = mutex;
                try {
                    evaluate();
                } finally {
                    delete loading[fileName];
                    mutex.unlock();
                }
                return;
            }
            mutex.unlock();
        }
        // The loading thread's own lock is re-entrant: it skips at once.
        var pending = loading[fileName];
        if (pending && pending.lock()) pending.unlock();
    };
})();

// The thrown value as source text, e.g. (new SyntaxError("msg", "file", 3)).
function sourceForm(value) {
    if (value !== null && value !== undefined && typeof value.toSource == 'function') return value.toSource();
    if (value instanceof Error)
        return '(new ' + value.name + '(' + JSON.stringify(String(value.message)) + ', ' +
            JSON.stringify(String(value.fileName)) + ', ' + value.lineNumber + '))';
    var text = JSON.stringify(value);
    return text === undefined ? String(value) : text;
}

if (load('scripts/startup.js').content === undefined) {
    System.print('Cannot read scripts/startup.js');
    System.exit(1);
}
try {
    include('scripts/startup.js');
} catch (e) {
    // A start that could not even begin is a failed start.
    System.print(sourceForm(e));
    System.exit(1);
}
