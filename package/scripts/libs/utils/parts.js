// A module in several files: each part file evaluates to a function (host)
// that returns the members it adds to its host. A name the host already has
// throws before anything is added: a silent overwrite would hide the clash.
function attachPart(host, path) {
    var members = File.eval(path)(host), name;
    for (name in members) {
        if (hasOwn(members, name) && name in host) throw new Error("Part '" + path + "' redefines '" + name + "'");
    }
    for (name in members) if (hasOwn(members, name)) host[name] = members[name];
    return host;
}
