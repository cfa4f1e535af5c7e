// Boundaries the natives hold whatever scripts hand them, one case per fault.
include('tests/foundation.js');

(function () {
    // U+1F641 as one engine character: two UTF-16 units, one byte ("A").
    var WIDE = Duktape.dec('jx', '"\\U0001f641"');
    var TEXT = 'a' + new Array(2001).join(WIDE) + 'b';

    function readAll(path) {
        var f = new File(path, 'rb'), bytes = f.read();
        f.close();
        return bytes;
    }

    test('bytes: a character above U+FFFF is one byte through File.write, send and print', function () {
        var f = new File('wide.bin', 'wb');
        assertEqual(f.write(TEXT), TEXT.length, 'count written');
        f.close();
        assertEqual(readAll('wide.bin').length, TEXT.length, 'file length');

        var port = freeLoopbackPort(), server = new Socket('tcp'), client = new Socket('tcp');
        server.bind('127.0.0.1', port);
        client.connect('127.0.0.1', port);
        var peer = server.accept();
        assertEqual(client.send(TEXT), TEXT.length, 'count sent');
        client.close();
        var got = '', part;
        while ((part = peer.recv()) && part.length) got += part;
        peer.close();
        server.close();
        assertEqual(got.length, TEXT.length, 'bytes received');

        var script = new File('print_wide.js', 'wb');
        script.write("System.print(Duktape.dec('jx', '\"a\\\\U0001f641b\"'));");
        script.close();
        var run = System.exec(argv[0] + ' print_wide.js', undefined, 1);
        assertEqual(String(run.stdout).split('\n')[0], 'aAb', 'printed bytes');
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
})();
