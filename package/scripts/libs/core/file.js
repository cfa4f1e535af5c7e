// Script helpers of the native File class: whole-file reads and writes,
// paths, copies, recursive creation and removal, change watchers, and the
// package writer, unpacking and the listing across disk and package.
(function () {
    var CORE_NAME = 'tarvo';
    // Installed members that must be runnable: shell scripts on this system.
    var RUNNABLE = /\.sh$/;
    var COPY_PIECE = 1048576;

    function packageDirectory() {
        return System.package && System.package.afs ? System.package.afs.fsd : undefined;
    }

    function openFile(path, mode) {
        var file = new File();
        return file.open(path, mode) ? file : null;
    }

    File.normalize = function (path, separator) {
        separator = separator || System.pathSep || '/';
        return separator == '/' ? String(path).replace(/\\/g, '/') : String(path).replace(/\//g, separator);
    };

    File.pathInfo = function (path) {
        var normalized = File.normalize(path, '/');
        var slash = normalized.lastIndexOf('/');
        var file = normalized.substr(slash + 1);
        var dot = file.lastIndexOf('.');
        return {
            dir: slash < 0 ? '.' : normalized.substr(0, slash),
            file: file,
            base: dot < 0 ? file : file.substr(0, dot),
            ext: dot < 0 ? '' : file.substr(dot + 1)
        };
    };

    File.createPath = function (path) {
        if (path === '' || path == '.' || path == '..' || /:$/.test(path)) return true;
        var status = File.status(path);
        if (status && status.type == 'dir') return true;
        if (!File.createPath(File.pathInfo(path).dir)) return false;
        File.createDir(path);
        status = File.status(path);
        if (status && status.type == 'dir') {
            $log('+File', "Create dir '{path}'", { path: path });
            return true;
        }
        $log('File', "Error: Unable to create dir: '{path}'", { path: path });
        return false;
    };

    // In pieces: an executable with its package outweighs the heap.
    function copyBytes(input, output, length) {
        for (var left = length; left > 0; left -= COPY_PIECE) {
            var piece = input.read(Math.min(left, COPY_PIECE));
            if (!piece.length || output.write(piece) !== piece.length) return false;
        }
        return true;
    }

    File.copy = function (source, destination) {
        var status = File.status(source);
        if (!status || status.type != 'file') return false;
        var input = openFile(source, 'rb');
        if (!input) return false;
        var output = openFile(destination, 'wb'), copied = false;
        if (output) {
            copied = copyBytes(input, output, input.length);
            output.close();
        }
        input.close();
        return copied;
    };

    // A fresh folder in TMPDIR (or /tmp) that no other user can enter or
    // change, named after the template (mktemp's) when one is given; false
    // when it cannot be made.
    File.makePrivateFolder = function (template) {
        var command = '/bin/mktemp -d' + (template ? ' -t ' + System.quoteArgument(template) : '');
        var result = System.exec(command, '/', true), folder = result && String(result.stdout || '').trim();
        return result && result.returnValue === 0 && folder ? folder : false;
    };

    // True for a file written since the time (ms): a signal file left from
    // before a process started is not meant for it. File times are whole seconds.
    File.writtenSince = function (path, since) {
        var status = File.status(path);
        return !!status && status.time >= Math.floor(since / 1000) * 1000;
    };

    // The whole content replaces the file, or nothing changes: a full disk
    // or a crash leaves the old file or the new one, never a part. True once
    // the file holds the content.
    File.put = function (fileName, content, mode) {
        var failure = File._put(fileName, content, mode);
        if (failure === 0) return true;
        $log('File', "Error: File.put: Unable to write file '{fileName}' (errno {errno})",
            { fileName: fileName, errno: failure });
        return false;
    };

    File.get = function (fileName) {
        try {
            return load(fileName).content;
        } catch (error) {
            $log('File', "Error: File.get: Unable to load file '{fileName}': {error.message}",
                { fileName: fileName, 'error.message': error.message });
            return '';
        }
    };

    File.eval = function (fileName) {
        return System.evaluate(fileName, File.get(fileName));
    };

    File.exist = function (path) {
        var fsd = packageDirectory();
        return File.status(path) || (fsd !== undefined && hasOwn(fsd, path));
    };

    File.watch = function (fileName, callback, pollingTime) {
        if (typeof TaskScheduler == 'undefined') {
            $log('File', "Error: File.watch: TaskScheduler not available to watch file '{fileName}'", { fileName: fileName });
            return;
        }
        var status = File.status(fileName), time = status && status.time;
        TaskScheduler.addTask({
            name: S("File.watch '{0}'", fileName),
            interval: pollingTime || 1000,
            action: function () {
                var now = File.status(fileName), nowTime = now && now.time;
                if (nowTime === time) return;
                time = nowTime;
                $log('+File', "Watcher: File '{fileName}' time changed -> Call callback", { fileName: fileName });
                callback(fileName);
            }
        });
    };

    // The folder's own listing tells a link (listed as a file) from a folder.
    function isLink(path) {
        var info = File.pathInfo(path), listing = File.openDir(info.dir + '/' + info.file);
        for (var i = 0; i < listing.length; i++) if (listing[i].name === info.file) return listing[i].type != 'dir';
        return false;
    }

    // Refuses the root, its direct children and any path with a link among
    // its components, checked as written: the system follows a link before
    // a ".." after it, so "a/link/.." is not "a". Without links the text
    // resolves to the real folder (the working folder is a real path).
    function isRemovable(path) {
        var absolute = path.charAt(0) == '/' ? path : File.normalize(File.getCurrentWorkingDir(), '/') + '/' + path;
        var parts = absolute.split('/'), prefix = '', depth = 0;
        for (var i = 0; i < parts.length; i++) {
            if (parts[i] === '' || parts[i] == '.') continue;
            prefix += '/' + parts[i];
            if (parts[i] == '..') depth = Math.max(depth - 1, 0);
            else if (isLink(prefix)) return false;
            else depth++;
        }
        return depth >= 2;
    }

    function removeTree(dirPath) {
        var entries = File.openDir(dirPath + '/*');
        for (var i = 0; i < entries.length; i++) {
            var name = entries[i].name, path = dirPath + '/' + name;
            if (entries[i].type == 'file') {
                $log('File', "Remove file: '{path}'", { path: path });
                File.remove(path);
            } else if (name != '.' && name != '..') {
                $log('File', "Remove subdir: '{path}'", { path: path });
                removeTree(path);
            }
        }
        $log('File', "Remove requested dir: '{dirPath}'", { dirPath: dirPath });
        File.removeDir(dirPath);
    }

    File.removeDirectory = function (dirPath) {
        var path = File.normalize(dirPath, '/').replace(/\/$/, '');
        if (path === '' || /:$/.test(path) || !isRemovable(path)) return;
        removeTree(path);
    };

    File.sanitizeName = function (text) {
        var FOLDS = [[/[\u00e0-\u00e5]/g, 'a'], [/[\u00e8-\u00eb]/g, 'e'], [/[\u00ec\u00ed\u00ef]/g, 'i'],
            [/[\u00f2-\u00f6]/g, 'o'], [/[\u00f9-\u00fc]/g, 'u'], [/\u00ff/g, 'y'], [/\u00e7/g, 'c'], [/\u00f1/g, 'n']];
        var name = Codecs.Utf8.decode(text).toLowerCase();
        for (var i = 0; i < FOLDS.length; i++) name = name.replace(FOLDS[i][0], FOLDS[i][1]);
        return name.replace(/[^a-z0-9_]/g, ' ').replace(/ +/g, '_');
    };

    // --- Packages ---------------------------------------------------------------

    File.AFS_ID = numToBin(4, 0xABCDABCD);

    // Fields the reader relies on: a list entry never overrides them.
    var MEMBER_FIELDS = { size: true, csize: true, time: true, pos: true };
    var LIST_ONLY = { dst: true, recurse: true };

    // Collects members in the order they are added; the directory text is
    // written from that order, since the reader takes members in text order.
    function PackageWriter() {
        this.entries = [];
        this.streams = [];
        this.added = {};
    }

    PackageWriter.prototype.addFile = function (fileSrc, fileName, attributes) {
        if (fileName.charAt(fileName.length - 1) == '/') fileName += File.pathInfo(fileSrc).file;
        if (hasOwn(this.added, fileName)) {
            $log('File', "Error: createAFS: '{fileName}' already added, '{fileSrc}' skipped", { fileName: fileName, fileSrc: fileSrc });
            return;
        }
        var file = openFile(fileSrc, 'rb');
        if (!file) {
            $log('File', "Error: createAFS: Error while opening file '{fileSrc}'", { fileSrc: fileSrc });
            return;
        }
        var content = file.read(), stream = File.compress(content);
        var entry = { size: content.length, csize: stream.length, time: file.time };
        for (var key in attributes) if (!hasOwn(LIST_ONLY, key) && !hasOwn(MEMBER_FIELDS, key)) entry[key] = attributes[key];
        var params = { fileSrc: fileSrc, fileName: fileName, 'fsd[fileName].size': entry.size, 'fsd[fileName].csize': entry.csize };
        if (fileSrc == fileName) $log('+File', "  Add file '{fileSrc}' {size: {fsd[fileName].size}, csize: {fsd[fileName].csize}}", params);
        else $log('+File', "  Add file '{fileSrc}' to '{fileName}' {size: {fsd[fileName].size}, csize: {fsd[fileName].csize}}", params);
        file.close();
        this.added[fileName] = true;
        this.entries.push([fileName, entry]);
        this.streams.push(stream);
    };

    // A group: the files matching the pattern's file part, and with
    // recurse those of sub-folders matching the destination's file part.
    PackageWriter.prototype.addGroup = function (fileSrc, dst, attributes) {
        var source = File.pathInfo(fileSrc), target = File.pathInfo(dst);
        $log('+File', "> Recurse from '{fileSrc}' to '{dstDir}'", { fileSrc: fileSrc, dstDir: target.dir });
        this.addFolder(source.dir, target.dir, source.file, target.file, attributes);
    };

    PackageWriter.prototype.addFolder = function (srcDir, dstDir, pattern, subPattern, attributes) {
        var entries = File.openDir(srcDir + '/' + pattern);
        for (var i = 0; i < entries.length; i++) {
            var name = entries[i].name;
            if (entries[i].type == 'file') this.addFile(srcDir + '/' + name, dstDir + '/' + name, attributes);
            else if (attributes.recurse && name.charAt(0) != '.')
                this.addFolder(srcDir + '/' + name, dstDir + '/' + name, subPattern, subPattern, attributes);
        }
    };

    PackageWriter.prototype.block = function () {
        var items = [];
        for (var i = 0; i < this.entries.length; i++)
            items.push(uneval.quote(this.entries[i][0], "'") + ':' + uneval.nested(this.entries[i][1]));
        var fsd = '({' + items.join(', ') + '})', compressedFsd = File.compress(fsd);
        var body = numToBin(4, compressedFsd.length) + numToBin(4, fsd.length) + compressedFsd + this.streams.join('') + File.AFS_ID;
        return body + numToBin(4, body.length + 4);
    };

    File.createAFS = function (fileList) {
        var writer = new PackageWriter();
        for (var fileSrc in fileList) {
            var attributes = fileList[fileSrc] || {}, dst = attributes.dst || fileSrc;
            if (fileSrc.indexOf('*') >= 0) writer.addGroup(fileSrc, dst, attributes);
            else writer.addFile(fileSrc, dst, attributes);
        }
        return writer.block();
    };

    File.createPackage = function (fileList, packageName) {
        var exe = openFile(System.executable, 'rb'), coreSize = 0;
        if (exe) coreSize = exe.initAFS() ? exe.afs.pos : exe.length;
        if (!coreSize) {
            if (exe) exe.close();
            $log('File', 'Error: File.createPackage: Unable to retrieve core engine binary', {});
            return;
        }
        var afs = File.createAFS(fileList), output = new File(packageName, 'wb');
        exe.seek(0);
        copyBytes(exe, output, coreSize);
        exe.close();
        $log('+File', 'Core binary size: {coreSize}', { coreSize: coreSize });
        output.write(afs);
        $log('+File', 'AFS size: {afs.length}', { 'afs.length': afs.length });
        output.close();
        $log('+File', "Package '{packageName}' created.", { packageName: packageName });
    };

    function setRunBits(paths) {
        var failed = [];
        for (var i = 0; i < paths.length; i++) if (!File.chmod(paths[i], parseInt('755', 8))) failed.push(paths[i]);
        if (failed.length)
            $log('File', "Error: File.unpack: Unable to make runnable: '{paths}'", { paths: failed.join("', '") });
    }

    File.unpack = function (packageName, module, path) {
        $log('+File', "Unpack '{module}' of '{packageName}' to '{path}'...", { module: module, packageName: packageName, path: path });
        var input = new File(packageName, 'rb'), runnable = [];
        try {
            if (!input.initAFS()) return;
            if (module == CORE_NAME) {
                input.seek(0);
                var coreBin = input.read(input.afs.pos);
                if (File.createPath(path + '/bin')) {
                    var corePath = path + '/bin/' + CORE_NAME + (System.bin || '');
                    File.put(corePath, coreBin);
                    runnable.push(corePath);
                }
            }
            var fsd = input.afs.fsd;
            for (var fileName in fsd) {
                var entry = fsd[fileName];
                if (!(module == '*' && entry.extract) && module != entry.module) continue;
                var outputFileName = path + '/' + fileName, dir = File.pathInfo(outputFileName).dir;
                if (!File.status(dir)) File.createPath(dir);
                var content = input.extract(fileName);
                $log('+File', "Unpack '{fileName}' to '{outputFileName}'", { fileName: fileName, outputFileName: outputFileName });
                File.put(outputFileName, content);
                if (RUNNABLE.test(fileName)) runnable.push(outputFileName);
            }
            setRunBits(runnable);
        } finally {
            input.close();
        }
    };

    // Every character of the pattern stands for itself except "*", which
    // stands for a run of word characters.
    function patternExpression(folder, filePart) {
        function escape(text) { return text.replace(/[\\^$.*+?()[\]{}|\/]/g, '\\$&'); }
        var pieces = filePart.split('*');
        for (var i = 0; i < pieces.length; i++) pieces[i] = escape(pieces[i]);
        return new RegExp('^' + escape(folder) + '/' + pieces.join('\\w+') + '$');
    }

    File.getFileList = function (dirOrPattern) {
        var info = File.pathInfo(dirOrPattern);
        if (info.file !== '' && info.file.indexOf('*') < 0) info = File.pathInfo(dirOrPattern + '/');
        var folder = info.dir, filePart = info.file === '' ? '*.*' : info.file, list = {};
        var entries = File.openDir(Codecs.Utf8.decode(folder + '/' + filePart));
        for (var i = 0; i < entries.length; i++) {
            if (entries[i].type != 'file') continue;
            var key = folder + '/' + entries[i].name, status = File.status(key);
            list[key] = { size: status && status.size, time: status && status.time };
        }
        var fsd = packageDirectory();
        if (fsd !== undefined) {
            var expression = patternExpression(folder, filePart);
            for (var path in fsd)
                if (expression.test(path) && !hasOwn(list, path)) list[path] = { size: fsd[path].size, time: fsd[path].time };
        }
        return list;
    };
})();
