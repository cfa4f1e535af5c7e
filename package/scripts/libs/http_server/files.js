// HttpServer's files: package members loaded whole, disk files below its alias sent block by block.
// A part of http_server.js (see attachPart), on its prototype.

(function () {
    function isPackageMember(path) {
        var pkg = System.package;
        return !!(pkg && pkg.afs && pkg.afs.fsd && Object.prototype.hasOwnProperty.call(pkg.afs.fsd, path));
    }

    // Package members and script files are loaded whole; other disk files
    // are sent from an open file, block by block, so that a large one never
    // has to fit in the engine's memory.
    function loadItem(item) {
        if (item.script || isPackageMember(item.filePath)) {
            var loaded = load(item.filePath);
            if (loaded.content === undefined || loaded.content === null) throw 'no such file';
            return { content: loaded.content, date: loaded.time };
        }
        // A link could lead out of the served folder.
        if (!File.isPlainFile(item.filePath)) throw 'no such file';
        var file = new File(item.filePath, 'rb');
        return { file: file, length: file.length, date: file.time };
    }

    function isNewerOnDisk(item) {
        var status = item.filePath === undefined ? false : File.status(item.filePath);
        return !!status && status.time > item.lastDate;
    }

    function extensionOf(path) {
        var name = path.substr(path.lastIndexOf('/') + 1), dot = name.lastIndexOf('.');
        return dot < 0 ? 'txt' : name.substr(dot + 1);
    }

    function fileAnswer(fileName, item, created) {
        if (item.handler && !isNewerOnDisk(item)) return { status: '304', type: item.type, content: ' ', date: item.lastDate };
        try {
            var loaded = loadItem(item);
            item.lastDate = loaded.date;
            return { status: '200', type: item.type, content: loaded.content, file: loaded.file, length: loaded.length,
                date: loaded.date };
        } catch (e) {
            $log('+HttpServer', 'Error: Unable to load file {filePath}: {error:2}', { filePath: item.filePath, error: e });
            if (created) delete this.accessList[fileName];
            return { status: '404', type: 'txt', content: 'Error 404 - File read error' };
        }
    }

    function getFile(fileName) {
        this.mutex.lock();
        try {
            var item = HttpServer.own(this.accessList, fileName), created = false;
            if (!item) {
                // The default page is part of the path that is checked.
                var path = fileName == '/' ? '/' + this.defaultPage : String(fileName);
                if (path.charAt(0) != '/' || path.indexOf('..') >= 0 || path.indexOf('\0') >= 0)
                    return { status: '400', type: 'txt', content: 'Error 400 - Bad Request' };
                item = this.accessList[fileName] = { filePath: this.alias + path, type: extensionOf(path), lastDate: 0 };
                created = true;
            }
            if (item.script && !item.filePath) {
                item.filePath = item.script;
                item.type = 'json';
            }
            return fileAnswer.call(this, fileName, item, created);
        } finally {
            this.mutex.unlock();
        }
    }

    return { getFile: getFile };
})
