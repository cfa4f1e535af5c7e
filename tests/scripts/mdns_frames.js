// DNS messages for the mDNS tests and benchmark: the pieces of a message,
// and the hostile frames a host on the local network could send.
var MdnsFrames = (function () {
    function word(v) { return String.fromCharCode((v >> 8) & 0xFF, v & 0xFF); }
    function long(v) { return word(Math.floor(v / 65536)) + word(v & 0xFFFF); }
    function name(text) {
        var out = '', labels = text ? text.split('.') : [];
        for (var i = 0; i < labels.length; i++) out += String.fromCharCode(labels[i].length) + labels[i];
        return out + '\x00';
    }
    function pointer(offset) { return String.fromCharCode(0xC0 | (offset >> 8), offset & 0xFF); }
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
    var CARD_TEXT = txt(['manufacturer=Tavex', 'type=UPS']);
    // Where the data of the first record (named by the root) begins.
    var FIRST_DATA = 12 + 1 + 10;

    // A card's text record, then a chain of depth labels, each pointing to
    // the one before (inside a record of a type that is read past), then
    // records named by the chain's deepest label until the frame holds size bytes.
    function deepChain(depth, size) {
        var chain = '\x01a\x00', links = [FIRST_DATA];
        for (var i = 1; i < depth; i++) {
            links.push(FIRST_DATA + chain.length);
            chain += '\x01a' + pointer(links[i - 1]);
        }
        var body = record('\x00', 99, chain) + record(pointer(links[depth - 1]), 16, CARD_TEXT), count = 2;
        var named = record(pointer(links[depth - 1]), 1, '\x0A\x00\x00\x01');
        while (12 + body.length + named.length <= size) {
            body += named;
            count++;
        }
        return header(0, count, 0, 0) + body;
    }

    // A name that points to itself, then two names that point at each other
    // (the first forward to the second, the second back to the first).
    function pointerLoop() {
        var self = record(pointer(12), 1, '\x0A\x00\x00\x01');
        var first = 12 + self.length, second = first + record(pointer(0), 16, CARD_TEXT).length;
        return header(0, 3, 0, 0) + self + record(pointer(second), 16, CARD_TEXT) +
            record(pointer(first), 1, '\x0A\x00\x00\x02');
    }

    // A card's record named by a pointer past itself.
    function forwardPointer() {
        return header(0, 2, 0, 0) + record(pointer(40), 16, CARD_TEXT) + record(name('card.local'), 1, '\x0A\x00\x00\x03');
    }

    // A name of 320 bytes (five labels of 63) before a card's text record.
    function longName() {
        var label = new Array(64).join('x'), labels = [];
        for (var i = 0; i < 5; i++) labels.push(label);
        return header(0, 2, 0, 0) + record(name(labels.join('.')), 1, '\x0A\x00\x00\x04') +
            record(name('card.local'), 16, CARD_TEXT);
    }

    // count answers, each a card's text record, in one datagram.
    function manyAnswers(count) {
        var body = record(name('card._https._tcp.local'), 16, CARD_TEXT);
        for (var i = 1; i < count; i++) body += record(pointer(12), 16, CARD_TEXT);
        return header(0, count, 0, 0) + body;
    }

    return {
        word: word, long: long, name: name, pointer: pointer, header: header, record: record, txt: txt,
        // The hostile frames by what they show, each at most one datagram.
        hostile: function () {
            return [
                ['a 4000-label pointer chain in 22 KB', deepChain(4000, 22000)],
                ['a 4000-label pointer chain in 64 KB', deepChain(4000, 65000)],
                ['a pointer loop', pointerLoop()],
                ['a forward pointer', forwardPointer()],
                ['an over-long name', longName()],
                ['900 answers of one card', manyAnswers(900)]
            ];
        }
    };
})();
