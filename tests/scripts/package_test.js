// The package writer, read back by the native reader, unpacking to disk
// and the listing across disk and package.
include('tests/foundation.js');

var SOURCE = 'data/pkgsrc';

function allBytes(times) {
    var bytes = '';
    for (var t = 0; t < times; t++) for (var c = 0; c < 256; c++) bytes += String.fromCharCode(c);
    return bytes;
}

function put(path, content) {
    File.createPath(File.pathInfo(path).dir);
    File.put(path, content);
}

function makeSources() {
    put(SOURCE + '/bytes.bin', allBytes(3));
    put(SOURCE + '/empty.txt', '');
    put(SOURCE + '/action.sh', '#!/bin/sh\nexit 0\n');
    put(SOURCE + '/scripts/a.js', 'var a = 1;');
    put(SOURCE + '/scripts/sub/b.js', 'var b = "\u00e9";');
    put(SOURCE + '/scripts/.hidden/c.js', 'hidden');
    put(SOURCE + '/ui/index.html', '<html></html>');
}

// The listed order, with every kind of entry the writer takes.
function fileList() {
    var list = {};
    list[SOURCE + '/bytes.bin'] = { dst: 'bin/bytes.bin', module: 'app', extract: true };
    list[SOURCE + '/action.sh'] = { dst: 'bin/', module: 'shutdown', extract: true };
    list[SOURCE + '/scripts/*'] = { dst: 'scripts/*', recurse: true, module: 'usb' };
    list[SOURCE + '/missing.txt'] = { dst: 'docs/missing.txt' };
    list[SOURCE + '/empty.txt'] = { dst: 'docs/' };
    list[SOURCE + '/ui/index.html'] = {};
    list[SOURCE + '/ui/../ui/index.html'] = { dst: SOURCE + '/ui/index.html' };
    return list;
}

var EXPECTED = [
    ['bin/bytes.bin', SOURCE + '/bytes.bin'],
    ['bin/action.sh', SOURCE + '/action.sh'],
    ['scripts/a.js', SOURCE + '/scripts/a.js'],
    ['scripts/sub/b.js', SOURCE + '/scripts/sub/b.js'],
    ['docs/empty.txt', SOURCE + '/empty.txt'],
    [SOURCE + '/ui/index.html', SOURCE + '/ui/index.html']
];

// A package block behind some stand-in executable bytes, opened for reading.
function writtenPackage(path) {
    makeSources();
    var lines = captureLogs(function () { File.put(path, 'CORE' + File.createAFS(fileList())); });
    var file = new File(path, 'rb');
    assertTrue(file.initAFS(), 'the reader finds the package');
    return { file: file, lines: lines };
}

function mode(path) {
    var result = System.exec('stat -c %a "' + path + '"', undefined, 1);
    return result && String.trim(result.stdout);
}

test('package: every member reads back byte for byte, in the listed order', function () {
    var made = writtenPackage('data/round.pkg');
    try {
        var fsd = made.file.afs.fsd, count = 0, lastPos = -1;
        for (var path in fsd) count++;
        assertEqual(count, EXPECTED.length, 'members');
        assertEqual(made.file.afs.pos, 4, 'the block starts after the executable part');
        for (var i = 0; i < EXPECTED.length; i++) {
            var entry = fsd[EXPECTED[i][0]], source = File.status(EXPECTED[i][1]);
            assertTrue(entry, EXPECTED[i][0] + ' listed');
            assertTrue(entry.pos > lastPos, EXPECTED[i][0] + ' in order');
            lastPos = entry.pos;
            assertEqual(entry.size, source.size, EXPECTED[i][0] + ' size');
            assertEqual(entry.time, source.time, EXPECTED[i][0] + ' time');
            assertEqual(made.file.extract(EXPECTED[i][0]), File.get(EXPECTED[i][1]), EXPECTED[i][0] + ' bytes');
        }
        assertEqual(fsd['bin/bytes.bin'].extract, true, 'list attributes are kept');
        assertEqual(fsd['scripts/sub/b.js'].module, 'usb', 'a group passes its attributes on');
        assertEqual(fsd['scripts/a.js'].recurse, undefined, 'list-only fields are left out');
        assertEqual(fsd['bin/bytes.bin'].dst, undefined);
    } finally {
        made.file.close();
    }
    assertTrue(search(made.lines, "File|Error: createAFS: Error while opening file '" + SOURCE + "/missing.txt'") !== undefined,
        'a missing source is logged');
    assertTrue(search(made.lines, function (line) { return /already added/.test(line); }) !== undefined, 'a second destination is logged');
});

test('package: the block ends with the marker and its own length', function () {
    makeSources();
    var block = File.createAFS({ 'data/pkgsrc/ui/index.html': { dst: 'ui/index.html' } });
    var end = block.length;
    assertEqual(block.substr(end - 8, 4), File.AFS_ID);
    assertEqual(dumpBin(File.AFS_ID), 'AB CD AB CD');
    assertEqual(binToNum(block, end - 4, 4), end, 'N counts the whole block');
    var fsdText = File.uncompress(block.substr(8, binToNum(block, 0, 4)), binToNum(block, 4, 4));
    assertTrue(/^\(\{'ui\/index\.html':\{size:13, csize:\d+, time:\d+\}\}\)$/.test(fsdText), fsdText);
});

test('package: createPackage joins this executable with a new block', function () {
    makeSources();
    captureLogs(function () { File.createPackage({ 'data/pkgsrc/ui/index.html': { dst: 'ui/index.html' } }, 'data/packaged'); });
    var exe = File.status(argv[0]), packaged = new File('data/packaged', 'rb');
    try {
        assertTrue(packaged.initAFS());
        assertEqual(packaged.afs.pos, exe.size, 'the executable part is this executable');
        assertEqual(packaged.extract('ui/index.html'), '<html></html>');
        var original = new File(argv[0], 'rb');
        packaged.seek(0);
        assertTrue(packaged.read(4096) === original.read(4096), 'its bytes come first');
        original.close();
    } finally {
        packaged.close();
    }
});

test('package: unpack writes the selected members, runnable where they must be', function () {
    writtenPackage('data/unpack.pkg').file.close();
    // A chmod beside the executable would be found first by a bare name.
    File.put('chmod', '#!/bin/sh\necho planted >> data/planted_ran\n');
    File.chmod('chmod', parseInt('755', 8));
    try {
        captureLogs(function () { File.unpack('data/unpack.pkg', '*', 'data/unpacked_all'); });
    } finally {
        File.remove('chmod');
    }
    assertEqual(File.status('data/planted_ran'), false, 'the planted chmod never ran');
    assertEqual(File.get('data/unpacked_all/bin/bytes.bin'), allBytes(3));
    assertEqual(File.get('data/unpacked_all/bin/action.sh'), File.get(SOURCE + '/action.sh'));
    assertEqual(File.status('data/unpacked_all/scripts'), false, 'members without extract stay in the package');
    assertEqual(mode('data/unpacked_all/bin/action.sh'), '755', 'a script runs');
    assertTrue(mode('data/unpacked_all/bin/bytes.bin') != '755', 'data does not');

    captureLogs(function () { File.unpack('data/unpack.pkg', 'usb', 'data/unpacked_usb'); });
    assertEqual(File.get('data/unpacked_usb/scripts/sub/b.js'), File.get(SOURCE + '/scripts/sub/b.js'), 'selected by module');
    assertEqual(File.status('data/unpacked_usb/bin'), false);

    captureLogs(function () { File.unpack('data/unpack.pkg', 'tarvo', 'data/unpacked_core'); });
    var core = 'data/unpacked_core/bin/tarvo' + (System.bin || '');
    assertEqual(File.get(core), 'CORE', 'the executable part');
    assertEqual(mode(core), '755');

    File.put('data/plain.bin', 'no package here');
    captureLogs(function () { File.unpack('data/plain.bin', '*', 'data/unpacked_none'); });
    assertEqual(File.status('data/unpacked_none'), false, 'a file without a package writes nothing');
});

test('package: listings join disk and package, disk first', function () {
    put('data/list/a.json', 'disk a');
    put('data/list/b.json', 'b');
    put('data/list/c.txt', 'c');
    var list = {};
    list[SOURCE + '/bytes.bin'] = { dst: 'data/list/a.json' };
    list[SOURCE + '/action.sh'] = { dst: 'data/list/z.json' };
    list[SOURCE + '/scripts/sub/b.js'] = { dst: 'data/list/sub/d.json' };
    // "." is no wildcard: this name matches neither "*.json" nor "*.*".
    list[SOURCE + '/empty.txt'] = { dst: 'data/list/aXjson' };
    File.put('data/list.pkg', File.createAFS(list));
    var saved = System.package;
    System.package = new File('data/list.pkg', 'rb');
    try {
        assertTrue(System.package.initAFS());
        var found = File.getFileList('data/list/*.json'), keys = [];
        for (var key in found) keys.push(key);
        assertEqual(keys.sort().join(), 'data/list/a.json,data/list/b.json,data/list/z.json');
        assertEqual(found['data/list/a.json'].size, 6, 'the disk wins');
        assertEqual(found['data/list/z.json'].size, File.status(SOURCE + '/action.sh').size, 'a package-only member');
        var folder = File.getFileList('data/list'), all = [];
        for (var k in folder) all.push(k);
        assertEqual(all.sort().join(), 'data/list/a.json,data/list/b.json,data/list/c.txt,data/list/z.json', 'a folder');
        assertTrue(File.exist('data/list/z.json'), 'exist sees a path only the package holds');
    } finally {
        System.package.close();
        System.package = saved;
    }
});
