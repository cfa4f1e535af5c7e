// Built into the executable: defines global, load and include, opens the
// executable as the package and runs the application's entry script.
var global = this;

function load(fileName) {
    if (!System.package) {
        System.package = new File(argv[0], 'rb');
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

function include(fileName) {
    if (include.list.hasOwnProperty(fileName)) return;
    include.list[fileName] = true;
    System.evaluate(fileName, load(fileName).content);
}
include.list = {};

// The thrown value as source text, e.g. (new SyntaxError("msg", "file", 3)).
function sourceForm(value) {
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
    System.print(sourceForm(e));
}
