// The build's packager, run as scripts/startup.js of a staged bare
// executable: writes the package of a folder, appends it to this
// executable, and reads the result back before it counts as made.
//   tarvo <package folder> <output>
include('scripts/libs/utils.js');
include('scripts/libs/logger.js');
include('scripts/libs/core/file.js');

var Packager = {
    // Attributes of particular members; every other member is of "app".
    members: JSON.parse(File.get('members.json')),
    DEFAULT_MODULE: 'app',

    // Depth first, names sorted, so that the same folder gives the same package.
    collect: function (root, relative, list) {
        var folder = relative ? root + '/' + relative : root;
        var entries = File.openDir(folder + '/*');
        entries.sort(function (a, b) { return a.name < b.name ? -1 : a.name > b.name ? 1 : 0; });
        for (var i = 0; i < entries.length; i++) {
            var name = entries[i].name, path = relative ? relative + '/' + name : name;
            if (name.charAt(0) == '.') continue;
            if (entries[i].type == 'dir') this.collect(root, path, list);
            else list.push(path);
        }
        return list;
    },

    fileList: function (root, paths) {
        var list = {};
        for (var i = 0; i < paths.length; i++) {
            var attributes = merge({ module: this.DEFAULT_MODULE }, this.members[paths[i]]);
            attributes.dst = paths[i];
            list[root + '/' + paths[i]] = attributes;
        }
        return list;
    },

    // Every member extracts to the bytes of its source, in the listed order.
    verify: function (root, paths, output) {
        var made = new File(output, 'rb');
        try {
            if (!made.initAFS()) throw new Error('no package in ' + output);
            var fsd = made.afs.fsd, pos = -1;
            for (var i = 0; i < paths.length; i++) {
                var entry = fsd[paths[i]];
                if (!entry || entry.pos <= pos) throw new Error('member missing or out of order: ' + paths[i]);
                pos = entry.pos;
                if (made.extract(paths[i]) !== File.get(root + '/' + paths[i]))
                    throw new Error('member differs from its source: ' + paths[i]);
            }
        } finally {
            made.close();
        }
    },

    run: function (root, output) {
        var paths = this.collect(root, '', []);
        File.createPackage(this.fileList(root, paths), output);
        this.verify(root, paths, output);
        System.print(S('Packaged {0} members of {1} into {2}', paths.length, root, output));
    }
};

Logger.setLogger({ id: 'Console', type: 'CON', format: '{module} | {message}' });
try {
    Packager.run(argv[1], argv[2]);
} catch (e) {
    System.print(S('Packager: {0}', e.message));
    File.remove(argv[2]);
    System.exit(1);
}
System.exit(0);
