include('tests/foundation.js');
include('scripts/libs/modules.js');
include('tests/mdns_frames.js');

var Mdns = File.eval('scripts/libs/mdns.js');

var word = MdnsFrames.word, long = MdnsFrames.long, name = MdnsFrames.name, header = MdnsFrames.header;
var record = MdnsFrames.record, txt = MdnsFrames.txt;
function hexOf(bytes) {
    var out = [];
    for (var i = 0; i < bytes.length; i++) out.push(('0' + bytes.charCodeAt(i).toString(16)).slice(-2));
    return out.join(' ');
}

// A socket stand-in that records what the layer sends and hands out
// queued datagrams; its joins fail with the error joinCode names, when given.
function fakeSocket(joinCode) {
    return {
        joined: [], sent: [], inbox: [], closed: false,
        setTimeout: function () {},
        setSockMulticastOpt: function (o) {
            this.joined.push(o.interfaceAddr);
            if (!joinCode) return;
            // The message alone says "errno 98" for any code: only the code may decide.
            var error = new Error('Socket.setSockMulticastOpt: setsockopt(IP_ADD_MEMBERSHIP) fails with errno 98');
            error.code = joinCode;
            throw error;
        },
        sendTo: function (ip, port, data) { this.sent.push({ ip: ip, port: port, data: data }); },
        recvFrom: function () {
            if (!this.inbox.length) { Mdns.stop(); return { ip: '0.0.0.0', port: 0, data: '' }; }
            return this.inbox.shift();
        },
        close: function () { this.closed = true; }
    };
}

function withInterfaces(list, body) {
    var original = Socket.getIfList;
    Socket.getIfList = function () { return list; };
    try { body(); } finally { Socket.getIfList = original; }
}

var INTERFACES = [
    { ip: '10.1.0.2', name: 'eth0', flags: 0x01 | 0x04 | 0x10 },
    { ip: '10.2.0.2', name: 'down0', flags: 0x04 | 0x10 },
    { ip: '127.0.0.1', name: 'lo', flags: 0x01 | 0x02 | 0x04 | 0x10 },
    { ip: '10.3.0.2', name: 'nomc0', flags: 0x01 | 0x10 },
    { ip: 'fe80::1', name: 'six0', flags: 0x01 | 0x04 | 0x20 },
    { ip: '10.4.0.2', name: 'eth1', flags: 0x01 | 0x04 | 0x10 | 0x40 }
];

test('scan: the 58-byte PTR query goes out on multicast IPv4 interfaces only', function () {
    var socket = Mdns.mdns = fakeSocket();
    withInterfaces(INTERFACES, function () { Mdns.scan('_https._tcp.local'); });
    assertEqual(socket.joined.join(','), '10.1.0.2,10.4.0.2');
    assertEqual(socket.sent.length, 2);
    var query = socket.sent[0].data;
    assertEqual(query.length, 58);
    assertEqual(hexOf(query.substr(0, 12)), '00 00 00 00 00 01 00 00 00 00 00 01', 'header');
    assertEqual(hexOf(query.substr(12, 19)), '06 5f 68 74 74 70 73 04 5f 74 63 70 05 6c 6f 63 61 6c 00', 'QNAME');
    assertEqual(hexOf(query.substr(31, 4)), '00 0c 00 01', 'PTR, IN, multicast answers');
    assertEqual(hexOf(query.substr(35, 15)), '00 00 29 05 a0 00 00 11 94 00 0c 00 04 00 08', 'OPT with the Owner option');
    assertEqual(hexOf(query.substr(50, 2)), '00 00', 'owner version and sequence');
    assertEqual(socket.sent[0].ip + ':' + socket.sent[0].port, '224.0.0.251:5353');
});

test('scan: a group joined already still sends; other join failures skip the interface', function () {
    var rejoin = Mdns.mdns = fakeSocket(Socket.error.addressInUse);
    withInterfaces(INTERFACES, function () { Mdns.scan('_https._tcp.local'); });
    assertEqual(rejoin.sent.length, 2, 'sent after EADDRINUSE');
    var broken = Mdns.mdns = fakeSocket(19);
    withInterfaces(INTERFACES, function () { Mdns.scan('_https._tcp.local'); });
    assertEqual(broken.sent.length, 0, 'nothing sent, nothing thrown');
});

test('decodeFrame: header, questions and each record type', function () {
    var owner = name('card._https._tcp.local');
    var frame = header(1, 5, 0, 0) + name('_https._tcp.local') + word(12) + word(1) +
        record(owner, 16, txt(['manufacturer=Tavex', 'type=UPS'])) +
        record(owner, 1, '\xC0\xA8\x01\x07') +
        record(owner, 28, '\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01') +
        record(owner, 33, word(0) + word(5) + word(443) + name('card.local')) +
        record(owner, 12, name('card._https._tcp.local'));
    var m = Mdns.decodeFrame(frame);
    assertEqual(m.flags, 0x8400);
    assertEqual(m.questions[0].name + '/' + m.questions[0].type, '_https._tcp.local/12');
    assertEqual(m.answer.length, 5);
    assertEqual(m.answer[0].rType, 'TXT');
    assertEqual(m.answer[0].rData.join(','), 'manufacturer=Tavex,type=UPS');
    assertTrue(/manufacturer=tavex/i.test(m.answer[0].rData.join(',')) && /type=ups/i.test(m.answer[0].rData.join(',')),
        'the scan filter matches other letter case');
    assertEqual(m.answer[0]['class'], 0x8001, 'the class keeps its top bit');
    assertEqual(m.answer[0].ttl, 120);
    assertEqual(m.answer[1].rData, '192.168.1.7');
    assertEqual(m.answer[2].rData, '0000:0000:0000:0000:0000:0000:0000:0001');
    assertEqual(m.answer[3].rPort + ' ' + m.answer[3].rTarget, '443 card.local');
    assertEqual(m.answer[4].rData, 'card._https._tcp.local');
});

test('decodeFrame: pointers are followed backwards only, unknown types are read past', function () {
    var frame = header(1, 2, 0, 0) + name('_https._tcp.local') + word(12) + word(1) +
        record('\xC0\x0C', 12, name('x')) +
        record(name('skip'), 99, 'abc');
    var m = Mdns.decodeFrame(frame);
    assertEqual(m.answer.length, 1, 'the unknown type is left out');
    assertEqual(m.answer[0].name, '_https._tcp.local', 'a backward pointer is followed');

    var loops = header(0, 2, 0, 0);
    var at = loops.length;
    loops += '\xC0' + String.fromCharCode(at) + word(1) + word(1) + long(1) + word(4) + '\x0A\x00\x00\x01';
    loops += '\xC0\xFF' + word(1) + word(1) + long(1) + word(4) + '\x0A\x00\x00\x02';
    var decoded = Mdns.decodeFrame(loops);
    assertEqual(decoded.answer.length, 2, 'decoding goes on after self and forward pointers');
    assertEqual(decoded.answer[0].name + '|' + decoded.answer[0].rData, '|10.0.0.1');
    assertEqual(decoded.answer[1].name + '|' + decoded.answer[1].rData, '|10.0.0.2');
});

test('decodeFrame: the OPT record with a root name reads its fields at the right places', function () {
    var frame = header(0, 0, 0, 1) + '\x00' + word(41) + word(1440) + long(0x1194) + word(0);
    var m = Mdns.decodeFrame(frame);
    assertEqual(m.additionalRecord.length, 0, 'no listed type');
    var opt = {};
    var pos = Mdns.getLabels(frame, 12, opt, 'name');
    assertEqual(pos, 13);
    assertEqual(opt.name, '');
    pos = Mdns.getValue(frame, pos, opt, 'type', 2);
    pos = Mdns.getValue(frame, pos, opt, 'class', 2);
    assertEqual(opt.type + '/' + opt['class'], '41/1440');
    // A name whose last label is a pointer to that root name ends without a dot.
    var rooted = frame + '\x05local\xC0\x0C';
    Mdns.getLabels(rooted, frame.length, opt, 'name');
    assertEqual(opt.name, 'local', 'the root label as a pointer');
});

test('decodeFrame: short and lying messages stop at their end', function () {
    var m = Mdns.decodeFrame(header(3, 65535, 0, 0).substr(0, 5));
    assertEqual(m.questionCount, undefined, 'a field past the end is no number');
    var huge = header(0, 65535, 0, 0) + record(name('a'), 16, '\xFFshort');
    var lying = Mdns.decodeFrame(huge);
    assertEqual(lying.answer.length, 1, 'the count is bounded by the bytes');
    assertEqual(lying.answer[0].rData[0], 'short', 'a text length is cut at the data end');
});

// Every name of a decoded message.
function namesOf(message) {
    var names = [], lists = ['questions', 'answer', 'authorityRecord', 'additionalRecord'];
    for (var l = 0; l < lists.length; l++) {
        var list = message[lists[l]] || [];
        for (var i = 0; i < list.length; i++) names.push(list[i].name, list[i].rType == 'PTR' ? list[i].rData : '');
    }
    return names;
}

function cardTexts(message) {
    return (message.answer || []).filter(function (r) { return r.rType == 'TXT' && /type=ups/i.test(r.rData.join(',')); });
}

test('decodeFrame: hostile frames take a linear walk and give names as DNS allows them', function () {
    var frames = MdnsFrames.hostile();
    for (var i = 0; i < frames.length; i++) {
        var start = new Date().getTime();
        var m = Mdns.decodeFrame(frames[i][1]);
        var took = new Date().getTime() - start;
        // The quadratic walk took seconds to minutes on these; a linear one takes milliseconds.
        assertTrue(took < 2000, frames[i][0] + ' took ' + took + ' ms');
        var names = namesOf(m);
        for (var n = 0; n < names.length; n++) {
            assertTrue(names[n].length <= 255, frames[i][0] + ': a name of ' + names[n].length + ' bytes');
            var labels = names[n].split('.');
            for (var k = 0; k < labels.length; k++) assertTrue(labels[k].length <= 63, frames[i][0] + ': a label too long');
        }
        assertTrue(cardTexts(m).length >= 1, frames[i][0] + ': the card text is still read');
    }
    var chain = Mdns.decodeFrame(frames[0][1]).answer[1];
    assertEqual(chain.name, new Array(128).join('a.').slice(0, -1), 'the chain ends with the labels that fit 255 bytes');
    var loop = Mdns.decodeFrame(frames[2][1]);
    assertEqual(loop.answer.map(function (r) { return r.name + '|' + r.rType; }).join(','), '|IPV4,|TXT,|IPV4',
        'self, forward and back-to-forward pointers end their names');
    var forward = Mdns.decodeFrame(frames[3][1]);
    assertEqual(forward.answer[1].name, 'card.local', 'decoding goes on after a forward pointer');
    var long = Mdns.decodeFrame(frames[4][1]);
    assertEqual(long.answer[0].name.split('.').length, 3, 'the labels that fit 255 bytes');
    assertEqual(long.answer[1].name + '|' + long.answer[1].rType, 'card.local|TXT', 'the next record starts where the long name ends');
    assertEqual(Mdns.decodeFrame(frames[5][1]).answer.length, 900, '900 answers of one datagram');
});

test('decodeFrame: a name follows at most 127 pointers', function () {
    // Pointers that lead only to pointers, back to a name "x" at the start of a record's data.
    function chain(hops) {
        var start = 12 + 1 + 10, data = '\x01x\x00', last = start;
        for (var i = 0; i < hops; i++) {
            data += MdnsFrames.pointer(last);
            last = start + data.length - 2;
        }
        return header(0, 2, 0, 0) + record('\x00', 99, data) + record(MdnsFrames.pointer(last), 1, '\x0A\x00\x00\x01');
    }
    assertEqual(Mdns.decodeFrame(chain(126)).answer[0].name, 'x', '127 pointers');
    assertEqual(Mdns.decodeFrame(chain(200)).answer[0].name, '', '201 pointers');
});

test('decodeFrame: counts that the bytes cannot hold are cut to what fits', function () {
    var m = Mdns.decodeFrame(header(65535, 65535, 65535, 65535) + name('a') + word(1) + word(1));
    assertEqual(m.questions.length, 1, 'one question fits');
    assertEqual(m.answer.length + m.authorityRecord.length + m.additionalRecord.length, 0, 'no room for records');
});

test('run: short datagrams give no callback; a callback that throws is logged; stop before run returns at once', function () {
    var socket = Mdns.mdns = fakeSocket();
    var card = header(0, 1, 0, 0) + record(name('c'), 1, '\x0A\x00\x00\x09');
    socket.inbox = [{ ip: '10.0.0.1', port: 5353, data: header(0, 0, 0, 0) }, { ip: '10.0.0.9', port: 5353, data: card }];
    var calls = [];
    var logs = captureLogs(function () {
        Mdns.run(function (ip, message) { calls.push(ip + ' ' + message.answer[0].rData); throw new Error('bad handler'); });
    });
    assertEqual(calls.join(';'), '10.0.0.9 10.0.0.9');
    assertTrue(logs.join('\n').indexOf('bad handler') >= 0, logs.join('\n'));
    Mdns.mdns = fakeSocket();
    // Waiting needs a receive, so a run that never receives returned at once.
    Mdns.mdns.recvFrom = function () { throw new Error('run received although stopped'); };
    Mdns.stop();
    Mdns.run(function () {});
    assertEqual(Mdns.isRunning, false);
});

test('init: a second init closes the first socket', function () {
    var port = freeLoopbackPort();
    Mdns.init({ port: port, ip: null });
    var first = Mdns.mdns;
    Mdns.init({ port: port });
    assertTrue(first !== Mdns.mdns);
    assertEqual(Mdns.ip, '224.0.0.251', 'null takes the default');
    assertEqual(first.peer, undefined, 'closed');
    Mdns.mdns.close();
});
