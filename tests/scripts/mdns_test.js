include('tests/foundation.js');
include('scripts/libs/modules.js');

var Mdns = File.eval('scripts/libs/mdns.js');

function word(v) { return String.fromCharCode((v >> 8) & 0xFF, v & 0xFF); }
function long(v) { return word(Math.floor(v / 65536)) + word(v & 0xFFFF); }
function name(text) {
    var out = '', labels = text ? text.split('.') : [];
    for (var i = 0; i < labels.length; i++) out += String.fromCharCode(labels[i].length) + labels[i];
    return out + '\x00';
}
function header(questions, answers, authority, additional) {
    return word(0) + word(0x8400) + word(questions) + word(answers) + word(authority) + word(additional);
}
function record(owner, type, data) {
    return owner + word(type) + word(0x8001) + long(120) + word(data.length) + data;
}
function txt(strings) {
    var out = '';
    for (var i = 0; i < strings.length; i++) out += String.fromCharCode(strings[i].length) + strings[i];
    return out;
}
function hexOf(bytes) {
    var out = [];
    for (var i = 0; i < bytes.length; i++) out.push(('0' + bytes.charCodeAt(i).toString(16)).slice(-2));
    return out.join(' ');
}

// A socket stand-in that records what the layer sends and hands out
// queued datagrams.
function fakeSocket(joinError) {
    return {
        joined: [], sent: [], inbox: [], closed: false,
        setTimeout: function () {},
        setSockMulticastOpt: function (o) {
            this.joined.push(o.interfaceAddr);
            if (joinError) throw new Error(joinError);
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
    var rejoin = Mdns.mdns = fakeSocket('Socket.setSockMulticastOpt: setsockopt(IP_ADD_MEMBERSHIP) fails with errno 98');
    withInterfaces(INTERFACES, function () { Mdns.scan('_https._tcp.local'); });
    assertEqual(rejoin.sent.length, 2, 'sent after EADDRINUSE');
    var broken = Mdns.mdns = fakeSocket('Socket.setSockMulticastOpt: setsockopt(IP_ADD_MEMBERSHIP) fails with errno 19');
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
});

test('decodeFrame: short and lying messages stop at their end', function () {
    var m = Mdns.decodeFrame(header(3, 65535, 0, 0).substr(0, 5));
    assertEqual(m.questionCount, undefined, 'a field past the end is no number');
    var huge = header(0, 65535, 0, 0) + record(name('a'), 16, '\xFFshort');
    var lying = Mdns.decodeFrame(huge);
    assertEqual(lying.answer.length, 1, 'the count is bounded by the bytes');
    assertEqual(lying.answer[0].rData[0], 'short', 'a text length is cut at the data end');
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
