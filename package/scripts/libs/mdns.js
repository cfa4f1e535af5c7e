// MdnsServiceLayer: multicast DNS on UDP port 5353. It sends a PTR query for
// a service name on every multicast IPv4 interface and decodes every message
// that arrives, handing each to a callback with its sender's address.
include('scripts/libs/core/socket.js');
include('scripts/libs/core/thread.js');

(function () {
    var HEADER_LENGTH = 12;
    var RECEIVE_TIMEOUT_SECONDS = 5;
    var IDLE_DELAY = 100;
    var IF_UP = 0x01, IF_LOOPBACK = 0x02, IF_MULTICAST = 0x04, IF_IPV4 = 0x10;
    var HEADER_FIELDS = ['transactionID', 'flags', 'questionCount', 'answerCount', 'authorityRecordCount',
        'additionalRecordCount'];
    var SECTIONS = [['answerCount', 'answer'], ['authorityRecordCount', 'authorityRecord'],
        ['additionalRecordCount', 'additionalRecord']];
    var RECORD_TYPES = { 1: 'IPV4', 12: 'PTR', 16: 'TXT', 28: 'IPV6', 33: 'SRV' };
    var MAX_LABEL = 63, MAX_NAME = 255;
    // As many pointers as a name of 255 bytes can have labels.
    var MAX_HOPS = 127;
    // The smallest question (root name, type, class) and resource (and ttl, data length).
    var MIN_QUESTION = 5, MIN_RESOURCE = 11;
    // The EDNS0 OPT record with its Owner option; the hardware address is any fixed value.
    var OPT_RECORD = '\x00\x00\x29\x05\xA0\x00\x00\x11\x94\x00\x0C\x00\x04\x00\x08\x00\x00' +
        '\x02\x00\x00\x00\x00\x01';

    function word(value) {
        return String.fromCharCode((value >> 8) & 0xFF, value & 0xFF);
    }

    function hex4(value) {
        var text = value.toString(16).toUpperCase();
        while (text.length < 4) text = '0' + text;
        return text;
    }

    function queryFor(serviceName) {
        var query = word(0) + word(0) + word(1) + word(0) + word(0) + word(1);
        var labels = serviceName.split('.');
        for (var i = 0; i < labels.length; i++) {
            if (labels[i].length) query += String.fromCharCode(labels[i].length) + labels[i];
        }
        return query + '\x00' + word(12) + word(1) + OPT_RECORD;
    }

    function suitable(iface) {
        var need = IF_UP | IF_MULTICAST | IF_IPV4;
        return (iface.flags & need) == need && !(iface.flags & IF_LOOPBACK);
    }

    var layer = {
        port: 5353,
        ip: '224.0.0.251',
        mdns: null,
        isRunning: false,
        // Set by stop, so that a stop that comes before run still ends it.
        stopRequested: false,

        init: function (params) {
            params = params || {};
            this.port = params.port === undefined || params.port === null ? 5353 : params.port;
            this.ip = params.ip === undefined || params.ip === null ? '224.0.0.251' : params.ip;
            if (this.mdns) this.mdns.close();
            this.mdns = new Socket('udp');
            this.mdns.bind('*', this.port);
            this.stopRequested = false;
        },

        run: function (callback) {
            // stop closes the socket, and a later init makes another: this
            // loop receives on its own one only.
            var socket = this.mdns;
            this.isRunning = !this.stopRequested && !!socket;
            if (this.isRunning) socket.setTimeout(RECEIVE_TIMEOUT_SECONDS);
            while (this.isRunning && !this.stopRequested && socket === this.mdns) {
                var got = socket.recvFrom('*', this.port);
                if (got.data.length > HEADER_LENGTH) {
                    var message = this.decodeFrame(got.data);
                    try {
                        callback(got.ip, message);
                    } catch (e) {
                        $log('+MDNS', 'Error: Exception in the message callback for {ip} -> {e:2}', { ip: got.ip, e: e });
                    }
                } else {
                    System.sleep(IDLE_DELAY);
                }
            }
            this.isRunning = false;
            this.stopRequested = false;
        },

        // Ends run and closes the socket, which wakes its receive: port 5353
        // is not held, unread, between scans. The next scan calls init again.
        stop: function () {
            this.stopRequested = true;
            this.isRunning = false;
            if (this.mdns) this.mdns.close();
            this.mdns = null;
        },

        scan: function (serviceName) {
            var query = queryFor(serviceName);
            var list = Socket.getIfList();
            for (var i = 0; i < list.length; i++) {
                var iface = list[i];
                if (!suitable(iface)) {
                    $log('+MDNS', 'Multicast Frame not sent to {iface:2}', { iface: iface });
                    continue;
                }
                try {
                    this.joinGroup(iface);
                    this.mdns.sendTo(this.ip, this.port, query);
                } catch (e) {
                    $log('+MDNS', "Error: Unable to send multicast request to '{this.ip}' from interface '{iface.ip}' -> {e.message}\n{e.stack}",
                        { 'this.ip': this.ip, 'iface.ip': iface.ip, 'e.message': e && e.message, 'e.stack': e && e.stack });
                }
            }
        },

        // Joins the group on the interface and sends from it. A scan after
        // the first finds the group joined already (EADDRINUSE): the
        // sending interface is set all the same.
        joinGroup: function (iface) {
            try {
                this.mdns.setSockMulticastOpt({ groupAddr: this.ip, interfaceAddr: iface.ip });
            } catch (e) {
                if (!e || e.code !== Socket.error.addressInUse) throw e;
            }
        },

        // Reads a big-endian number of size bytes into result[field]; a number
        // past the end of the message is left out.
        getValue: function (bytes, pos, result, field, size) {
            return readNumber(new Frame(bytes), pos, result, field, size);
        },

        // Reads a name into result[field] (labels joined with ".").
        getLabels: function (bytes, pos, result, field, limit) {
            return readName(new Frame(bytes), pos, result, field, limit);
        },

        decodeFrame: function (bytes) {
            var frame = new Frame(bytes), message = {}, pos = 0, i;
            for (i = 0; i < HEADER_FIELDS.length; i++) pos = readNumber(frame, pos, message, HEADER_FIELDS[i], 2);
            if (message.questionCount > 0) {
                message.questions = [];
                var questions = fitting(message.questionCount, frame.length - pos, MIN_QUESTION);
                for (i = 0; i < questions && pos < frame.length && !frame.spent; i++) {
                    var question = {};
                    pos = readName(frame, pos, question, 'name');
                    pos = readNumber(frame, pos, question, 'type', 2);
                    pos = readNumber(frame, pos, question, 'class', 2);
                    message.questions.push(question);
                }
            }
            for (var s = 0; s < SECTIONS.length; s++) {
                var count = message[SECTIONS[s][0]];
                if (!(count > 0)) continue;
                var list = message[SECTIONS[s][1]] = [];
                count = fitting(count, frame.length - pos, MIN_RESOURCE);
                for (i = 0; i < count && pos < frame.length && !frame.spent; i++) pos = readResource(frame, pos, list);
            }
            return message;
        }
    };

    // --- Decoding ---------------------------------------------------------------
    // Names are read as DNS reads them: labels of at most 63 bytes, names of
    // at most 255, compression pointers only backwards into what lies before
    // them; the name a pointer leads to is read once per message, and a
    // message's names together take no more steps than it has bytes, so
    // that no message costs more than a linear walk.

    // A message being decoded, as single characters: the engine finds a
    // position in a string holding bytes above 0x7F by walking to it, which
    // would make every backward pointer cost the length of the message.
    function Frame(bytes) {
        this.chars = bytes.split('');
        this.length = this.chars.length;
        this.steps = this.length;
        this.spent = false;
        // The names pointers led to, by offset.
        this.pointees = {};
    }

    // The byte at a position inside the frame.
    Frame.prototype.at = function (pos) {
        return this.chars[pos].charCodeAt(0);
    };

    Frame.prototype.text = function (from, to) {
        return this.chars.slice(from, to).join('');
    };

    Frame.prototype.step = function () {
        if (--this.steps < 0) this.spent = true;
        return !this.spent;
    };

    // As many entries of a section as its bytes can hold.
    function fitting(count, left, size) {
        return Math.min(count, Math.max(0, Math.floor(left / size)));
    }

    function readNumber(frame, pos, result, field, size) {
        if (pos + size > frame.length) return frame.length;
        var chars = frame.chars, value = 0;
        for (var i = pos; i < pos + size; i++) value = value * 256 + chars[i].charCodeAt(0);
        result[field] = value;
        return pos + size;
    }

    function Name() {
        this.labels = [];
        this.size = 0;
        this.full = false;
    }

    // Adds a label unless the name would pass 255 bytes; from then on it is full.
    Name.prototype.add = function (label) {
        if (this.size + label.length + 1 > MAX_NAME) this.full = true;
        if (this.full) return;
        this.labels.push(label);
        this.size += label.length + 1;
    };

    // The labels joined with "."; a pointee's text is joined once.
    Name.prototype.toString = function () {
        if (this.joined === undefined) this.joined = this.labels.join('.');
        return this.joined;
    };

    // The pointee's labels after this name's own; this name is complete then.
    // A pointer to the root label adds nothing, not even a dot.
    Name.prototype.append = function (frame, tail) {
        if (!tail.labels.length) return;
        if (this.size + tail.size <= MAX_NAME) {
            this.joined = this.labels.length ? this.toString() + '.' + tail.toString() : tail.toString();
            return;
        }
        for (var i = 0; i < tail.labels.length && !this.full && frame.step(); i++) this.add(tail.labels[i]);
    };

    // Labels from at up to the end of the name, a pointer or bound; past 255
    // bytes they are walked past, not kept. The position where they stop.
    function readRun(frame, at, bound, name) {
        while (at < bound && frame.step()) {
            var length = frame.at(at);
            if (length == 0 || length > MAX_LABEL) return at;
            name.add(frame.text(at + 1, Math.min(at + 1 + length, bound)));
            at += 1 + length;
        }
        return at;
    }

    // Where the pointer at at leads, or -1 when there is none to follow: a
    // pointer is followed only backwards.
    function pointerAt(frame, at, bound) {
        var code = frame.at(at);
        if ((code & 0xC0) != 0xC0 || at + 1 >= bound) return -1;
        var offset = ((code & 0x3F) << 8) | frame.at(at + 1);
        return offset < at ? offset : -1;
    }

    // The name at offset for a pointer at bound. Its labels are read no
    // further than the pointer that leads to them, so no walk comes back to
    // a pointer it followed. Kept for the next pointer to offset when its
    // own labels ended before that pointer.
    function pointee(frame, offset, bound) {
        var known = frame.pointees[offset];
        if (known && known.reach < bound) return known;
        var name = new Name(), at = offset, target;
        name.reach = -1;
        for (var hops = 1; ; hops++) {
            at = readRun(frame, at, bound, name);
            if (name.reach < 0) name.reach = at;
            target = at < bound && !name.full && !frame.spent ? pointerAt(frame, at, bound) : -1;
            if (target < 0 || hops >= MAX_HOPS) break;
            bound = at;
            at = target;
        }
        frame.pointees[offset] = name;
        return name;
    }

    // The position after the name at pos; the labels go to result[field]. A
    // pointer that leads nowhere, or a length byte that is no label, ends the name.
    function readName(frame, pos, result, field, limit) {
        var end = limit === undefined || limit > frame.length ? frame.length : limit;
        var name = new Name(), at = readRun(frame, pos, end, name), next = at;
        if (at < end && !frame.spent) {
            var code = frame.at(at);
            if (code == 0) next = at + 1;
            if ((code & 0xC0) == 0xC0) {
                next = Math.min(at + 2, end);
                var target = name.full ? -1 : pointerAt(frame, at, end);
                if (target >= 0) name.append(frame, pointee(frame, target, at));
            }
        }
        result[field] = name.toString();
        return next > end ? end : next;
    }

    function readStrings(frame, pos, end) {
        var strings = [];
        while (pos < end) {
            var length = frame.at(pos);
            strings.push(frame.text(pos + 1, Math.min(pos + 1 + length, end)));
            pos += 1 + length;
        }
        return strings;
    }

    function readRecordData(frame, resource, pos, end) {
        switch (resource.type) {
            case 1:
                var dotted = [];
                for (var i = 0; i < 4 && pos + i < end; i++) dotted.push(frame.at(pos + i));
                resource.rData = dotted.join('.');
                break;
            case 12:
                readName(frame, pos, resource, 'rData', end);
                break;
            case 16:
                resource.rData = readStrings(frame, pos, end);
                break;
            case 28:
                var groups = [];
                for (var g = 0; g < 8 && pos + 2 * g + 1 < end; g++) groups.push(hex4((frame.at(pos + 2 * g) << 8) | frame.at(pos + 2 * g + 1)));
                resource.rData = groups.join(':');
                break;
            case 33:
                pos = readNumber(frame, pos, resource, 'rPriority', 2);
                pos = readNumber(frame, pos, resource, 'rWeight', 2);
                pos = readNumber(frame, pos, resource, 'rPort', 2);
                readName(frame, pos, resource, 'rTarget', end);
                break;
        }
    }

    function readResource(frame, pos, list) {
        var resource = {};
        pos = readName(frame, pos, resource, 'name');
        pos = readNumber(frame, pos, resource, 'type', 2);
        pos = readNumber(frame, pos, resource, 'class', 2);
        pos = readNumber(frame, pos, resource, 'ttl', 4);
        pos = readNumber(frame, pos, resource, 'rdLength', 2);
        var end = Math.min(pos + (resource.rdLength || 0), frame.length);
        if (RECORD_TYPES[resource.type]) {
            resource.rType = RECORD_TYPES[resource.type];
            readRecordData(frame, resource, pos, end);
            list.push(resource);
        }
        return end;
    }

    return layer;
})()
