// Boundaries the natives hold whatever scripts hand them, one case per fault.
include('tests/foundation.js');

(function () {
    // U+1F641 as one engine character: two UTF-16 units, four UTF-8 bytes.
    var WIDE = Duktape.dec('jx', '"\\U0001f641"');
    var TEXT = 'a' + new Array(2001).join(WIDE) + 'b';
    var BYTES = 2 + 4 * 2000;

    function shell(command) {
        var result = System.exec(command, undefined, 1);
        return result && result.returnValue === 0;
    }

    function readAll(path) {
        var f = new File(path, 'rb'), bytes = f.read();
        f.close();
        return bytes;
    }

    test('bytes: a character above U+FFFF is its UTF-8 bytes through File.write, send and print', function () {
        var f = new File('wide.bin', 'wb');
        assertEqual(f.write(TEXT), BYTES, 'count written');
        f.close();
        assertEqual(readAll('wide.bin').length, BYTES, 'file length');

        var port = freeLoopbackPort(), server = new Socket('tcp'), client = new Socket('tcp');
        server.bind('127.0.0.1', port);
        client.connect('127.0.0.1', port);
        var peer = server.accept();
        assertEqual(client.send(TEXT), BYTES, 'count sent');
        client.close();
        var got = '', part;
        while ((part = peer.recv()) && part.length) got += part;
        peer.close();
        server.close();
        assertEqual(got.length, BYTES, 'bytes received');

        var script = new File('print_wide.js', 'wb');
        script.write("System.print(Duktape.dec('jx', '\"a\\\\U0001f641b\"'));");
        script.close();
        var run = System.exec(argv[0] + ' print_wide.js', undefined, 1);
        assertEqual(String(run.stdout).split('\n')[0], 'a\xf0\x9f\x99\x81b', 'printed bytes');
    });

    test('class tags: a constructor called on another class\'s object throws and changes nothing', function () {
        var m = new Mutex();
        assertThrows(function () { File.call(m, 'wide.bin', 'rb'); },
            function (e) { return e.message == 'File: File not initialized'; }, 'File.call(mutex)');
        assertEqual(m.lock(), 1, 'the mutex still locks');
        m.unlock();
        var f = new File('wide.bin', 'rb');
        assertThrows(function () { File.call(f, 'wide.bin', 'rb'); }, null, 'a second record');
        assertEqual(f.read(1), 'a', 'the first record stays');
        assertThrows(function () { File.prototype.read.call(m); }, null, 'a mutex read as a file');
    });

    test('removeDirectory: a link before ".." removes nothing outside', function () {
        File.createPath('hard/rm/a/b');
        File.createPath('hard/rm/outside/inner');
        File.put('hard/rm/outside/inner/precious', 'x');
        File.put('hard/rm/a/b/kept', 'x');
        assertTrue(shell('ln -s ../../outside/inner hard/rm/a/b/ln'), 'link made');
        var cases = ['hard/rm/a/b/ln/..', 'hard/rm/a/b/ln/../inner', 'hard/rm/a/b/ln/../..'];
        for (var i = 0; i < cases.length; i++) captureLogs(function () { File.removeDirectory(cases[i]); });
        assertTrue(File.status('hard/rm/outside/inner/precious'), 'outside intact');
        assertTrue(File.status('hard/rm/a/b/kept'), 'nothing removed on the way either');
    });

    test('programs: a chmod or stat planted beside the executable is never run', function () {
        include('scripts/libs/core/system.js');
        include('scripts/libs/http_server.js');
        var planted = 'ran';
        for (var i = 0; i < 2; i++) {
            var name = ['chmod', 'stat'][i];
            File.put(name, '#!/bin/sh\necho ' + name + ' >> ' + planted + '\n');
            assertTrue(File.chmod(name, parseInt('755', 8)), 'planted ' + name);
        }
        try {
            System.isProtectedFile(argv[0]);
            HttpServer.Certificate.writeKey('hard_key.pem', 'KEY');
            assertEqual(File.status('hard_key.pem').mode, parseInt('600', 8), 'the key is its owner\'s alone');
            assertEqual(File.status(planted), false, 'no planted program ran');
        } finally {
            File.remove('chmod');
            File.remove('stat');
        }
    });

    test('createLink: a link planted at the entry\'s name is replaced, its target unchanged', function () {
        File.put('hard_target', 'untouched');
        assertTrue(shell('ln -s hard_target hard_entry.desktop'), 'link made');
        System.createLink({ command: '/usr/bin/true', link: 'hard_entry.desktop' });
        assertEqual(File.get('hard_target'), 'untouched', 'the target');
        assertTrue(/^\[Desktop Entry\]/.test(File.get('hard_entry.desktop')), 'the entry is a file of its own');
    });

    test('modes: files come out with their own modes, never group- or world-writable', function () {
        assertTrue(File.put('hard_mode', 'x'), 'put');
        assertEqual(File.status('hard_mode').mode, parseInt('644', 8), 'put');
        assertTrue(File.put('hard_mode', 'x', parseInt('600', 8)), 'put with a mode');
        assertEqual(File.status('hard_mode').mode, parseInt('600', 8), 'put with a mode');
    });
})();
