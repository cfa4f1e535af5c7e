// Every script of the package compiles with the engine (ES5 only).
include('tests/foundation.js');

function scriptsBelow(folder, found) {
    var entries = File.openDir(folder + '/*');
    for (var i = 0; i < entries.length; i++) {
        var name = entries[i].name, path = folder + '/' + name;
        if (name == '.' || name == '..') continue;
        if (entries[i].type == 'dir') scriptsBelow(path, found);
        else if (/\.js$/.test(name)) found.push(path);
    }
    return found;
}

test('package scripts: all compile', function () {
    var scripts = scriptsBelow('scripts', []), broken = [];
    assertTrue(scripts.length > 5, 'scripts found: ' + scripts.length);
    for (var i = 0; i < scripts.length; i++) {
        try {
            new Function(File.get(scripts[i]));
        } catch (e) {
            broken.push(scripts[i] + ': ' + e.message);
        }
    }
    assertEqual(broken.join('; '), '');
});
