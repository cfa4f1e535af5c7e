// File and the loader as scripts use them on the bare executable.
(function () {
    function allBytes() {
        var s = '';
        for (var i = 0; i < 256; i++) s += String.fromCharCode(i);
        return s;
    }

    function u32(n) {
        return String.fromCharCode((n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255);
    }

    function put(name, content) {
        var f = new File(name, 'wb');
        var n = f.write(content);
        f.close();
        return n;
    }

    function contentOf(name) {
        var f = new File(name, 'rb'), content = f.read();
        f.close();
        return content;
    }

    // A package block laid out by hand, members compressed with File.compress.
    function block(members) {
        var fsd = [], area = '';
        for (var i = 0; i < members.length; i++) {
            var stream = File.compress(members[i].content);
            fsd.push("'" + members[i].path + "':{size:" + members[i].content.length + ', csize:' + stream.length +
                ', time:' + members[i].time + ', module:"app"}');
            area += stream;
        }
        var text = '({' + fsd.join(', ') + '})', directory = File.compress(text);
        var body = u32(directory.length) + u32(text.length) + directory + area + u32(0xABCDABCD);
        return body + u32(body.length + 4);
    }

    test('loader: the bare executable takes its scripts from disk next to itself', function () {
        assertEqual(load.mode, 'DISK', 'mode');
        assertTrue(!System.package.afs, 'no package');
        assertEqual(include.list['scripts/startup.js'], true, 'entry script listed');
        assertEqual(System.package.length, File.status(argv[0]).size, 'the package file is the executable');
        var entry = load('scripts/startup.js');
        assertEqual(entry.time, File.status('scripts/startup.js').time, 'time');
        assertTrue(entry.content.indexOf('ScriptTests') >= 0, 'content');
    });

    test('package: a block written with File.compress reads back byte for byte', function () {
        var members = [
            { path: 'bin/all.bin', content: allBytes(), time: 1600000000000 },
            { path: 'empty.txt', content: '', time: 1600000001000 },
            { path: 'scripts/x.js', content: new Array(500).join('var x = 1;\n'), time: 1600000002000 }
        ];
        var packaged = 'core bytes' + allBytes() + block(members) + 'signature';
        assertEqual(put('packaged.bin', packaged), packaged.length, 'written');
        var pkg = new File('packaged.bin', 'rb');
        assertEqual(pkg.initAFS(), true, 'found');
        assertEqual(pkg.afs.pos, 10 + 256, 'block start');
        for (var i = 0; i < members.length; i++) {
            assertTrue(pkg.extract(members[i].path) === members[i].content, members[i].path);
            assertEqual(pkg.afs.fsd[members[i].path].time, members[i].time, 'time of ' + members[i].path);
        }
        pkg.close();
        assertEqual(File.remove('packaged.bin'), true, 'removed');
    });

    test('files: every byte value survives write, append and read', function () {
        var bytes = allBytes();
        assertEqual(put('bytes.bin', bytes), 256, 'written');
        var a = new File('bytes.bin', 'ab');
        a.write(bytes.slice(0, 16));
        a.close();
        var r = new File('bytes.bin', 'rb');
        var back = r.read();
        r.close();
        assertEqual(back.length, 272, 'length');
        assertTrue(back === bytes + bytes.slice(0, 16), 'content');
        assertEqual(File.remove('bytes.bin'), true, 'removed');
    });

    test('files: with "n" in the mode a link in place of the file is not followed', function () {
        put('target.txt', 'kept');
        System.exec('/bin/ln -s target.txt link.txt', '.', true);
        var file = new File();
        assertEqual(file.open('link.txt', 'abn'), false, 'append through the link');
        assertEqual(file.open('link.txt', 'wbn'), false, 'truncate through the link');
        assertEqual(contentOf('target.txt'), 'kept', 'target untouched');
        assertEqual(file.open('plain.txt', 'wbn'), true, 'a new file');
        file.write('one');
        file.close();
        assertEqual(file.open('plain.txt', 'abn'), true, 'append to a plain file');
        file.write('two');
        file.close();
        assertEqual(contentOf('plain.txt'), 'onetwo', 'written');
        assertEqual(file.open('link.txt', 'ab'), true, 'without "n" the link is followed');
        file.close();
        File.remove('link.txt');
        File.remove('target.txt');
        File.remove('plain.txt');
    });
})();
