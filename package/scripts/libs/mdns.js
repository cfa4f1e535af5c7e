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
            this.mdns.setTimeout(RECEIVE_TIMEOUT_SECONDS);
            this.isRunning = !this.stopRequested;
            while (this.isRunning && !this.stopRequested) {
                var got = this.mdns.recvFrom('*', this.port);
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

        stop: function () {
            this.stopRequested = true;
            this.isRunning = false;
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
                if (!/errno 98$/.test(e && e.message)) throw e;
            }
        },

        // Reads a big-endian number of size bytes into result[field]; a number
        // past the end of the message is left out.
        getValue: function (bytes, pos, result, field, size) {
            if (pos + size > bytes.length) return bytes.length;
            var value = 0;
            for (var i = 0; i < size; i++) value = value * 256 + (bytes.charCodeAt(pos + i) & 0xFF);
            result[field] = value;
            return pos + size;
        },

        // Reads a name into result[field]; a compression pointer is followed
        // only backwards, which bounds every name by the message's length.
        getLabels: function (bytes, pos, result, field, limit) {
            var end = limit === undefined || limit > bytes.length ? bytes.length : limit;
            var labels = [];
            while (pos < end) {
                var length = bytes.charCodeAt(pos);
                if (length == 0) {
                    pos++;
                    break;
                }
                if ((length & 0xC0) == 0xC0) {
                    if (pos + 1 >= end) {
                        pos = end;
                        break;
                    }
                    var offset = ((length & 0x3F) << 8) | bytes.charCodeAt(pos + 1);
                    if (offset < pos) {
                        var target = {};
                        this.getLabels(bytes, offset, target, 'name', pos);
                        if (target.name) labels.push(target.name);
                    }
                    pos += 2;
                    break;
                }
                labels.push(bytes.substr(pos + 1, Math.min(length, end - pos - 1)));
                pos += 1 + length;
            }
            result[field] = labels.join('.');
            return pos > end ? end : pos;
        },

        readStrings: function (bytes, pos, end) {
            var strings = [];
            while (pos < end) {
                var length = bytes.charCodeAt(pos);
                strings.push(bytes.substr(pos + 1, Math.min(length, end - pos - 1)));
                pos += 1 + length;
            }
            return strings;
        },

        readRecordData: function (bytes, resource, pos, end) {
            switch (resource.type) {
                case 1:
                    var dotted = [];
                    for (var i = 0; i < 4 && pos + i < end; i++) dotted.push(bytes.charCodeAt(pos + i));
                    resource.rData = dotted.join('.');
                    break;
                case 12:
                    this.getLabels(bytes, pos, resource, 'rData', end);
                    break;
                case 16:
                    resource.rData = this.readStrings(bytes, pos, end);
                    break;
                case 28:
                    var groups = [];
                    for (var g = 0; g < 8 && pos + 2 * g + 1 < end; g++) {
                        groups.push(hex4((bytes.charCodeAt(pos + 2 * g) << 8) | bytes.charCodeAt(pos + 2 * g + 1)));
                    }
                    resource.rData = groups.join(':');
                    break;
                case 33:
                    pos = this.getValue(bytes, pos, resource, 'rPriority', 2);
                    pos = this.getValue(bytes, pos, resource, 'rWeight', 2);
                    pos = this.getValue(bytes, pos, resource, 'rPort', 2);
                    this.getLabels(bytes, pos, resource, 'rTarget', end);
                    break;
            }
        },

        readResource: function (bytes, pos, list) {
            var resource = {};
            pos = this.getLabels(bytes, pos, resource, 'name');
            pos = this.getValue(bytes, pos, resource, 'type', 2);
            pos = this.getValue(bytes, pos, resource, 'class', 2);
            pos = this.getValue(bytes, pos, resource, 'ttl', 4);
            pos = this.getValue(bytes, pos, resource, 'rdLength', 2);
            var end = Math.min(pos + (resource.rdLength || 0), bytes.length);
            if (RECORD_TYPES[resource.type]) {
                resource.rType = RECORD_TYPES[resource.type];
                this.readRecordData(bytes, resource, pos, end);
                list.push(resource);
            }
            return end;
        },

        decodeFrame: function (bytes) {
            var message = {}, pos = 0, i;
            for (i = 0; i < HEADER_FIELDS.length; i++) pos = this.getValue(bytes, pos, message, HEADER_FIELDS[i], 2);
            if (message.questionCount > 0) {
                message.questions = [];
                for (i = 0; i < message.questionCount && pos < bytes.length; i++) {
                    var question = {};
                    pos = this.getLabels(bytes, pos, question, 'name');
                    pos = this.getValue(bytes, pos, question, 'type', 2);
                    pos = this.getValue(bytes, pos, question, 'class', 2);
                    message.questions.push(question);
                }
            }
            for (var s = 0; s < SECTIONS.length; s++) {
                var count = message[SECTIONS[s][0]];
                if (!(count > 0)) continue;
                var list = message[SECTIONS[s][1]] = [];
                for (i = 0; i < count && pos < bytes.length; i++) pos = this.readResource(bytes, pos, list);
            }
            return message;
        }
    };

    return layer;
})()
