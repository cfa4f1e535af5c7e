// A user's script evaluated apart from the application's globals.

// Evaluates a user script with every other global hidden behind a local
// declaration of the same name; null when it fails.
function loadUserFile(path, keepList) {
    var userFile, declarations = '';
    for (var name in global) {
        if (keepList && search(keepList, name) !== undefined) continue;
        if (/^[A-Za-z_$][\w$]*$/.test(name)) declarations += S('var {0} = undefined;\n', name);
    }
    try {
        var content = File.get(path);
        if (content.substr(0, 3) == '\xEF\xBB\xBF') content = content.substr(3);
        return eval(S('{{0} userFile = {1}}', declarations, content));
    } catch (e) {
        if (typeof $log == 'function') $log('loadUserFile', "Unable to evaluate content of file '{path}'", { path: path });
        else System.print(S("Unable to evaluate content of file '{path}'", { path: path }));
        return null;
    }
}
