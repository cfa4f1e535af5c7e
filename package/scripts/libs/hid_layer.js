// HID access to one UPS over the USB class's control transfers: descriptor
// reads, report reads and writes, and the value cache that lets one
// GET_REPORT answer every element of its report. The report-descriptor
// parser is attached at the end (attachPart): hid_layer/report_parser.js adds
// parseReportDescriptor.
var HidLayer = (function () {
    var TWO_32 = 4294967296;

    function HidLayer(device) {
        this.device = device;
        device.hidLayer = this;
        // Driver steps, API calls and shut-off commands reach one device from
        // different threads; every exchange with it holds this mutex.
        this.accessMutex = new Mutex();
        // The last report of each id read from the interrupt pipe.
        this.lastInputs = {};
        // The bytes of each report that the cache holds decoded, and the
        // session each report was last read in: its elements answer from
        // the cache for the rest of that session. A parse starts both afresh.
        this.decodedReports = {};
        this.reportSessions = {};
        // The GET_REPORT request of each report, made once: every step reads
        // the same reports.
        this.reportRequests = {};
        // Reports written since a native poll last read them (null for
        // none): the device may take a write back to the bytes that poll
        // saw, so the next poll that reads them is looked at all the same.
        this.writtenReports = null;
    }

    HidLayer.descriptors = { DEVICE: 0x01, CONFIGURATION: 0x02, STRING: 0x03, HID: 0x21, REPORT: 0x22 };

    HidLayer.items = {
        MASK: 0xFC,
        COLLECTION: 0xA0, END_COLLECTION: 0xC0, FEATURE: 0xB0, INPUT: 0x80, OUTPUT: 0x90,
        PAGE: 0x04, LOG_MIN: 0x14, LOG_MAX: 0x24, PHY_MIN: 0x34, PHY_MAX: 0x44, EXPONENT: 0x54,
        UNIT: 0x64, REP_SIZE: 0x74, REP_ID: 0x84, REP_COUNT: 0x94,
        USAGE: 0x08, STRING: 0x78,
        ATTR_DATA_CST: 0x01, ATTR_NVOL_VOL: 0x80
    };

    HidLayer.reportType = { 0xB0: 'F', 0x80: 'I', 0x90: 'O' };

    // SI linear unit codes: unit text and the power of ten between the code's
    // base unit and the unit named.
    HidLayer.units = {
        0x00000000: { unit: '', exponent: 0 },
        0x00001001: { unit: 's', exponent: 0 },
        0x0000F001: { unit: 'Hz', exponent: 0 },
        0x0000D121: { unit: 'VA', exponent: 7 },
        0x00010001: { unit: 'K', exponent: 0 },
        0x00100001: { unit: 'A', exponent: 0 },
        0x00101001: { unit: 'As', exponent: 0 },
        0x00F0D121: { unit: 'V', exponent: 7 },
        0x0000E121: { unit: 'J', exponent: 0 }
    };

    // Two's-complement reading of an unsigned value of size bytes (1 to 4).
    HidLayer.formatValue = function (value, size) {
        if (size < 1 || size > 4) return value;
        var range = Math.pow(2, 8 * size);
        return value >= range / 2 && value < range ? value - range : value;
    };

    function reportNumber(report) {
        return typeof report == 'string' ? parseInt(report.substring(1), 10) : report;
    }

    // Runs body(layer, a, b) holding the layer's access mutex; a failed
    // lock runs it unguarded rather than never, and is then not unlocked.
    // The bodies of every report read are named functions, not closures
    // made per call: a closure is garbage that only a full collection frees.
    function withAccess(layer, body, a, b) {
        var locked = layer.accessMutex.lock();
        try {
            return body(layer, a, b);
        } finally {
            if (locked) layer.accessMutex.unlock();
        }
    }

    function setupPacket(request) {
        return numToBin(1, request.requestType || 0) + numToBin(1, request.request || 0) +
            numToBin(2, request.value || 0, true) + numToBin(2, request.index || 0, true) +
            numToBin(2, request.length || 0, true);
    }

    // One control exchange; the caller holds the access mutex.
    function exchange(layer, request) {
        var device = layer.device, answer;
        if (!device.connected) throw S("Device '{0}' is not connected", device.uid);
        var debug = Logger.check('+HidLayer');
        if (debug) $log("+HidLayer", "HID Request: [{setup}]", { setup: dumpBin(setupPacket(request)) });
        try {
            answer = device.connection.send(device, request);
        } catch (e) {
            throw S("Unable to send request to device '{0}' -> {1}", device.uid, errorText(e));
        }
        if (debug) $log("+HidLayer", "HID Answer: [{answer}]", { answer: dumpBin(answer) });
        return answer;
    }

    HidLayer.prototype.request = function (request) {
        return withAccess(this, exchange, request);
    };

    HidLayer.prototype.getDescriptor = function (descriptorID, size, index) {
        var type = HidLayer.descriptors[descriptorID];
        var bytes = '';
        for (var pos = 0; pos < size; pos += 0x1000) {
            // wIndex carries the running offset of each block.
            bytes += this.request({
                requestType: type >= 0x21 ? 0x81 : 0x80, request: 0x06, value: type * 256 + ((index || 0) & 0xFF),
                index: pos, length: Math.min(size - pos, 0x1000), timeout: 10000
            });
        }
        return bytes;
    };

    // Index 0 names no string (the device would answer its language table).
    HidLayer.prototype.getString = function (stringID, size) {
        if (!stringID) return '';
        var answer = this.request({ requestType: 0x80, request: 0x06, value: 0x0300 + stringID, index: 0, length: size });
        var text = '';
        for (var pos = 2; pos + 1 < answer.length; pos += 2) {
            var unit = answer.charCodeAt(pos) + 256 * answer.charCodeAt(pos + 1);
            if (unit === 0) break;
            text += String.fromCharCode(unit);
        }
        return text;
    };

    // The report descriptor's length as the HID descriptor inside the
    // configuration descriptor gives it, for devices that do not answer the
    // HID descriptor request itself; 0 when it cannot be found.
    HidLayer.prototype.configuredReportDescriptorSize = function () {
        var head = this.getDescriptor('CONFIGURATION', 9);
        var total = head.charCodeAt(2) + 256 * head.charCodeAt(3);
        var config = total > 9 ? this.getDescriptor('CONFIGURATION', total) : head;
        var ours = false, index = this.device.reportDescriptorIndex || 0;
        for (var pos = 0; pos + 1 < config.length && config.charCodeAt(pos) > 0; pos += config.charCodeAt(pos)) {
            var type = config.charCodeAt(pos + 1);
            if (type == 0x04) ours = config.charCodeAt(pos + 2) == (this.device.interfaceNumber || 0);
            if (type != HidLayer.descriptors.HID || !ours) continue;
            // The class descriptors follow as type and 16-bit length, 3 bytes each.
            var entry = pos + 6 + 3 * (index < config.charCodeAt(pos + 5) ? index : 0);
            if (entry + 2 < config.length) return config.charCodeAt(entry + 1) + 256 * config.charCodeAt(entry + 2);
        }
        return 0;
    };

    HidLayer.prototype.initObjectList = function () {
        var device = this.device;
        var size = -1;
        try {
            var hid = this.getDescriptor('HID', 9, device.reportDescriptorIndex);
            if (hid) size = hid.charCodeAt(7) + 256 * hid.charCodeAt(8);
        } catch (e) {
            $log("HidLayer", "Error: Error when reading HID report descriptor");
        }
        try {
            if (!(size > 0)) {
                $log("HidLayer", "Warning: Unable to get report descriptor with HID report request, try another method");
                size = device.reportDescriptorSize || this.configuredReportDescriptorSize();
            }
            if (size > 0) {
                var descriptor = this.getDescriptor('REPORT', size, device.reportDescriptorIndex);
                if (descriptor) this.parseReportDescriptor(descriptor);
                else $log("HidLayer", "Error: Unable to get the report descriptor");
            } else {
                $log("HidLayer", "Error: Unable to get the report descriptor size");
            }
        } catch (e) {
            $log("HidLayer", "Error: Unable to get and parse report descriptor: {e:1}", { e: e });
        }
    };

    // --- Connection ----------------------------------------------------------

    var STRING_FIELDS = [['iManufacturer', 0x0E], ['iProduct', 0x0F], ['iSerialNumber', 0x10]];

    HidLayer.prototype.open = function () {
        var device = this.device;
        if (device.connected) return true;
        $log("+HidLayer", "Open HidLayer for device: {device:1}", { device: device });
        device.connected = device.connection.open(device);
        var descriptor = this.getDescriptor('DEVICE', 18);
        if (descriptor) {
            for (var k = 0; k < STRING_FIELDS.length; k++) {
                var key = STRING_FIELDS[k][0];
                try {
                    device[key] = this.getString(descriptor.charCodeAt(STRING_FIELDS[k][1]), 255);
                } catch (e) {
                    $log("HidLayer", "Error: Unable to read '{key}': {e:1}", { key: key, e: e });
                }
            }
            device.iSerialNumber = String(device.iSerialNumber || '').replace(/[^A-Za-z0-9_]/g, '') || 'XXX';
            // Devices of release 2.xx give their extended report descriptor at index 1.
            device.reportDescriptorIndex = descriptor.charCodeAt(0x0D) == 2 ? 1 : 0;
        }
        return device.connected;
    };

    HidLayer.prototype.close = function () {
        var device = this.device;
        if (!device.connected) return;
        $log("+HidLayer", "Close HidLayer for '{this.device.uid}'", { 'this.device.uid': device.uid });
        device.connection.close(device);
        device.connected = false;
        delete device.objectList;
        delete device.objectCount;
        delete device.reportList;
    };

    // --- Reports -------------------------------------------------------------

    // A device answers a control request within 5 s or not at all (USB 2.0,
    // 9.2.6.4); a report that takes longer counts as unanswered.
    var REPORT_TIMEOUT = 2000;

    // Reports of a device without report ids (number 0) carry no id byte on
    // the wire; inside the layer every report begins with its id. Every
    // caller holds the access mutex already (a field read, a write's read
    // back, a vendor exchange), so the request takes it no second time.
    HidLayer.prototype.getReport = function (report) {
        // The poll's failed transfer of this report, in this session, is its read.
        var failure = this.pollFailure;
        if (failure && (failure.session !== this.session || failure.reportID === report)) {
            this.pollFailure = undefined;
            if (failure.session === this.session) throw S("Unable to send request to device '{0}' -> {1}", this.device.uid, failure.text);
        }
        var request = this.reportRequest(report), number = request.number;
        for (var tries = 1; tries <= 2; tries++) {
            var answer = exchange(this, request);
            if (number === 0) return answer ? '\x00' + answer : answer;
            if (answer.charCodeAt(0) === number) return answer;
            $log("HidLayer", "Error: Wrong answer get report returned: '{content}' - retries = {retries}",
                { content: dumpBin(answer), retries: tries });
            if (tries < 2) System.sleep(1000);
        }
        return null;
    };

    // The request of a report key ("F006") or number, with the number it asks for.
    HidLayer.prototype.reportRequest = function (report) {
        var request = this.reportRequests[report];
        if (request && request.length === this.maxReportLength) return request;
        var number = reportNumber(report);
        return (this.reportRequests[report] = {
            requestType: 0xA1, request: 0x01, value: 0x0300 + number, index: this.interfaceIndex(),
            length: this.maxReportLength, timeout: REPORT_TIMEOUT, number: number
        });
    };

    // Class requests go to the HID interface: wIndex is its number, as the
    // kernel requires (it refuses any other), so reports are written whole.
    HidLayer.prototype.setReport = function (report, bytes) {
        var number = reportNumber(report);
        var wire = number === 0 ? bytes.substring(1) : bytes;
        return this.request({
            requestType: 0x21, request: 0x09, value: 0x0300 + number, index: this.interfaceIndex(),
            length: wire.length, bytes: wire
        });
    };

    // --- Input reports on the interrupt pipe ---------------------------------

    // The longest input report the descriptor declares, as it crosses the
    // wire (the id byte only when reports have ids); 0 when there is none.
    // Worked out once per parse: a step thread asks before every wait.
    HidLayer.prototype.inputLength = function () {
        var reports = this.device.reportList || {};
        if (this.inputLengthOf !== reports) {
            this.inputLengthOf = reports;
            this.longestInput = longestInput(reports);
        }
        return this.longestInput;
    };

    function longestInput(reports) {
        var longest = 0;
        for (var key in reports) {
            if (!reports.hasOwnProperty(key) || key.charAt(0) != 'I') continue;
            var last = reports[key][reports[key].length - 1];
            var length = Math.ceil((last.offset + last.size * last.count) / 8) + (reportNumber(key) ? 1 : 0);
            longest = Math.max(longest, length);
        }
        return longest;
    }

    // Waits up to timeout ms for the next report on the interrupt pipe and
    // gives its key ("I006") when it differs from the last report of that id
    // (devices resend unchanged reports at their idle rate); null when none
    // came, for a repeat, for a report the descriptor declares no input, and
    // for one that did not fit (lost, logged). The control pipe is not used,
    // so the access mutex is not held.
    HidLayer.prototype.readInput = function (timeout) {
        var device = this.device, length = this.inputLength(), answer;
        if (!device.connected) throw S("Device '{0}' is not connected", device.uid);
        try {
            // A connection that waits quietly gives nothing at the time-out.
            var connection = device.connection, request = { length: length, timeout: timeout };
            answer = typeof connection.waitAnswer == 'function' ? connection.waitAnswer(device, request) : connection.getAnswer(device, request);
            if (answer === undefined) return null;
        } catch (e) {
            var code = e && e.code;
            if (code === USB.error.timeout) return null;
            if (code !== USB.error.overflow) throw S("Unable to read input report from device '{0}' -> {1}", device.uid, errorText(e));
            $log("HidLayer", "Error: an input report of device '{uid}' was longer than {length} bytes and is lost",
                { uid: device.uid, length: length });
            return null;
        }
        var key = device.reportList.I000 ? 'I000' : 'I' + String.leftPad(answer.charCodeAt(0), 3, '0');
        if (!device.reportList.hasOwnProperty(key) || this.lastInputs[key] === answer) return null;
        this.lastInputs[key] = answer;
        return key;
    };

    HidLayer.prototype.interfaceIndex = function () {
        return this.device.interfaceNumber || 0;
    };

    // The first bit of field i; the report's first byte is its id.
    function fieldStart(element, i) {
        return element.offset + 8 + i * element.size;
    }

    function scale(value, exponent, up) {
        if (!exponent) return value;
        var factor = Math.pow(10, Math.abs(exponent));
        return (exponent > 0) == up ? value * factor : value / factor;
    }

    // A field's unsigned bits, least significant first: whole bytes where
    // the field is byte-aligned, else bit by bit. Bits past the report's
    // end read as 0.
    function fieldBits(bytes, first, size) {
        var value = 0, w, at;
        if ((first & 7) === 0 && (size & 7) === 0) {
            for (w = (size >> 3) - 1, at = first >> 3; w >= 0; w--)
                value = value * 256 + (at + w < bytes.length ? bytes.charCodeAt(at + w) : 0);
            return value;
        }
        for (w = size - 1; w >= 0; w--) {
            var b = first + w, byteIndex = b >> 3;
            var bit = byteIndex < bytes.length ? (bytes.charCodeAt(byteIndex) >> (b & 7)) & 1 : 0;
            value = value * 2 + bit;
        }
        return value;
    }

    HidLayer.prototype.extract = function (bytes, element, i) {
        if (typeof bytes != 'string') return false;
        var value = fieldBits(bytes, fieldStart(element, i), element.size);
        // A 32-bit field reads as a signed 32-bit number.
        if (element.size == 32 && value >= TWO_32 / 2) value -= TWO_32;
        if (value > element.max) value = HidLayer.formatValue(value, Math.ceil(element.size / 8));
        return scale(value, element.exponent, true);
    };

    HidLayer.prototype.inject = function (bytes, element, value, i) {
        var first = fieldStart(element, i), size = element.size;
        var raw = Math.round(scale(value, element.exponent, false));
        var range = Math.pow(2, size);
        raw = ((raw % range) + range) % range;
        var codes = [];
        for (var k = 0; k < bytes.length; k++) codes.push(bytes.charCodeAt(k));
        for (var w = 0; w < size; w++) {
            var b = first + w, byteIndex = b >> 3;
            while (codes.length <= byteIndex) codes.push(0);
            var mask = 1 << (b & 7);
            if (Math.floor(raw / Math.pow(2, w)) % 2) codes[byteIndex] |= mask;
            else codes[byteIndex] &= ~mask & 0xFF;
        }
        var out = '';
        for (var c = 0; c < codes.length; c += 4096) out += String.fromCharCode.apply(null, codes.slice(c, c + 4096));
        return out;
    };

    // Sessions count up, whatever the wall clock does: a report read in an
    // earlier session never answers for a later one.
    HidLayer.prototype.startSession = function () {
        this.session = (this.session || 0) + 1;
        return this.session;
    };

    function isStringElement(element) {
        return element.path.indexOf('.i') >= 0;
    }

    function decodeEntry(layer, bytes, entry) {
        if (!entry.value) entry.value = [];
        var strings = isStringElement(entry);
        if (strings && !entry.iValue) entry.iValue = [];
        for (var f = 0; f < entry.count; f++) {
            var number = layer.extract(bytes, entry, f), value = number;
            if (strings) {
                entry.iValue[f] = number;
                value = layer.getString(number, 255);
            }
            if (entry.count > 1 && entry.value[f] !== value)
                $log("+HidLayer", "{path}[{index}] = {value:1}", { path: entry.path, index: f, value: value });
            entry.value[f] = value;
        }
        return !strings;
    }

    // Brings every element of one report answer into the cache, current for
    // the session; progress.result takes the asked field's value, when one
    // is asked. A report
    // that came back as the bytes last decoded holds the values already
    // cached (a UPS at rest answers the same bytes step after step), so none
    // is looked at; one with string indexes is decoded each time, as its
    // strings are read anew.
    function refreshReport(layer, reportID, bytes, asked, index, progress) {
        if (layer.decodedReports[reportID] !== bytes) {
            var list = layer.device.reportList[reportID], keep = true;
            for (var k = 0; k < list.length; k++) {
                var entry = list[k];
                if (entry.path === undefined) continue;
                keep = decodeEntry(layer, bytes, entry) && keep;
                // Kept should a later element's string read throw.
                if (asked && entry === asked) progress.result = entry.value[index];
            }
            layer.decodedReports[reportID] = keep ? bytes : undefined;
        }
        layer.reportSessions[reportID] = layer.session;
        if (asked) progress.result = asked.value[index];
    }

    // Whether the element's report was read in the session or a later one.
    HidLayer.prototype.readSince = function (element, session) {
        return this.reportSessions[element.reportID] >= session;
    };

    // Whether field i answers from the cache: a constant once read, any
    // field once its report was read in this session.
    function answersFromCache(layer, element, i) {
        var cached = element.value;
        if (!cached) return false;
        if (element.constant && cached[i] !== null && cached[i] !== undefined) return true;
        return layer.readSince(element, layer.session);
    }

    HidLayer.prototype.get = function (path, i, force) {
        i = i || 0;
        if (this.maxReportLength === undefined) this.initObjectList();
        var objectList = this.device.objectList;
        if (!objectList || !hasOwn(objectList, path)) return null;
        var element = objectList[path];
        if (i >= element.count) return undefined;
        if (!force && answersFromCache(this, element, i)) return element.value[i];
        return withAccess(this, readField, element, i);
    };

    // A driver's poll of its own fixed paths (none of them a name the
    // prototype has), after the full read made the object list, under one
    // hold of the access mutex for all its reports: each path with a known
    // value (known[path] neither undefined nor null) is read as get reads
    // it into values; the driver compares. Each report is read once; its
    // other fields answer from the cache. The first path that gives no
    // value ends the poll and is returned.
    HidLayer.prototype.pollValues = function (paths, known, values) {
        return withAccess(this, pollHeld, paths, { known: known, read: values });
    };

    // The reports of a driver's poll of paths read in one native call, away
    // from the engine, each answer compared there with the one it gave at
    // the last such read: false when none differs (a UPS at rest) and none
    // was written since, so no value of the paths can differ from what the
    // last poll found. Else the answers, when any differs, are in the cache
    // for the session, and pollValues answers from it (after a write alone
    // it reads the reports itself); a report whose transfer failed fails
    // its read there as it would have failed it itself, and one that
    // answered as another report is read there again. With the layer's
    // transfers logged, or a connection without the call, every poll is
    // looked at.
    HidLayer.prototype.pollReports = function (paths) {
        if (typeof this.device.connection.pollReports != 'function' || Logger.check('+HidLayer')) return true;
        if (!this.device.connected) throw S("Device '{0}' is not connected", this.device.uid);
        return withAccess(this, pollReportsHeld, paths);
    };

    function pollReportsHeld(layer, paths) {
        var poll = reportPollOf(layer, paths), device = layer.device;
        var answers = device.connection.pollReports(device, poll.id), written = takeWritten(layer, poll);
        if (!answers) return written;
        for (var k = 0; k < answers.length; k++) {
            var number = poll.numbers[k];
            if (number === 0) refreshReport(layer, poll.reports[k], '\x00' + answers[k]);
            else if (answers[k].charCodeAt(0) === number) refreshReport(layer, poll.reports[k], answers[k]);
        }
        if (answers.failure !== undefined) layer.pollFailure = { reportID: poll.reports[answers.length], session: layer.session, text: answers.failure };
        return true;
    }

    // Whether a report of the poll was written since; the poll has read them now.
    function takeWritten(layer, poll) {
        var written = layer.writtenReports, found = false, left = false;
        if (!written) return false;
        for (var reportID in written) {
            if (!written.hasOwnProperty(reportID)) continue;
            if (poll.reports.indexOf(reportID) < 0) {
                left = true;
            } else {
                delete written[reportID];
                found = true;
            }
        }
        if (!left) layer.writtenReports = null;
        return found;
    }

    // The native poll of the reports that hold the paths' volatile fields,
    // made once per path list (a driver's lists are fixed) and report length.
    function reportPollOf(layer, paths) {
        var polls = layer.reportPolls || (layer.reportPolls = []);
        for (var p = 0; p < polls.length; p++)
            if (polls[p].paths === paths && polls[p].length === layer.maxReportLength) return polls[p];
        var objectList = layer.device.objectList || {}, poll = { paths: paths, length: layer.maxReportLength, reports: [], numbers: [] };
        for (var k = 0; k < paths.length; k++) {
            var element = hasOwn(objectList, paths[k]) ? objectList[paths[k]] : undefined;
            if (!element || element.constant || poll.reports.indexOf(element.reportID) >= 0) continue;
            poll.reports.push(element.reportID);
            poll.numbers.push(reportNumber(element.reportID));
        }
        poll.id = layer.device.connection.reportPoll(layer.device,
            { numbers: poll.numbers, index: layer.interfaceIndex(), length: layer.maxReportLength, timeout: REPORT_TIMEOUT });
        polls.push(poll);
        return poll;
    }

    function pollHeld(layer, paths, values) {
        var objectList = layer.device.objectList, known = values.known;
        for (var k = 0; k < paths.length; k++) {
            var path = paths[k], stored = known[path];
            if (stored === undefined || stored === null) continue;
            var element = objectList[path], value = null;
            if (element) value = answersFromCache(layer, element, 0) ? element.value[0] : readField(layer, element, 0);
            if (value === null || value === undefined) return path;
            values.read[path] = value;
        }
        return undefined;
    }

    // The field's value from a fresh read of its report; null when the
    // report cannot be read.
    function readField(layer, element, i) {
        var path = element.path, progress = { result: null };
        try {
            var bytes = layer.getReport(element.reportID);
            if (bytes) refreshReport(layer, element.reportID, bytes, element, i, progress);
        } catch (e) {
            var number = reportNumber(element.reportID);
            if (number != 254 && number != 255)
                $log("HidLayer", "Error: get('{path}'): Unable to retrieve object in report '{reportID}': '{error}'",
                    { path: path, reportID: element.reportID, error: errorText(e) });
        }
        return progress.result;
    }

    // The field a report is read through: its first one (a report led by
    // padding is skipped), or its first volatile one when the first is
    // constant, since a constant field answers from the cache and the rest of
    // the report would never be read again.
    function reportProbe(elements) {
        var first = elements[0];
        if (first.path === undefined) return undefined;
        if (!first.constant) return first;
        for (var k = 1; k < elements.length; k++) {
            if (elements[k].path !== undefined && !elements[k].constant) return elements[k];
        }
        return first;
    }

    HidLayer.prototype.getAll = function () {
        if (this.maxReportLength === undefined) this.initObjectList();
        var reportList = this.device.reportList || {};
        var errorCount = 0, object, reportID;
        try {
            for (reportID in reportList) {
                if (reportID.charAt(0) != 'F' || reportID == 'F254' || reportID == 'F255') continue;
                object = reportProbe(reportList[reportID]);
                if (!object) continue;
                if (this.get(object.path) !== null) {
                    if (!object.constant) errorCount = 0;
                    continue;
                }
                errorCount++;
                $log("HidLayer", "Error: getAll() / Error#{errorCount}: Unable to retrieve '{object.path}' [#{reportID}] on '{this.device.uid}'",
                    { errorCount: errorCount, 'object.path': object.path, reportID: reportID, 'this.device.uid': this.device.uid });
                if (errorCount >= 3) {
                    $log("HidLayer", "Error: Cancel getAll() activity: errorCount={errorCount}", { errorCount: errorCount });
                    return;
                }
            }
        } catch (e) {
            $log("HidLayer", "Error: getAll(): Unable to retrieve '{path}' in report '{reportID}': {e:1}",
                { path: object && object.path, reportID: reportID, e: e });
        }
    };

    HidLayer.prototype.set = function (path, value, i) {
        i = i || 0;
        var objectList = this.device.objectList;
        if (!objectList) throw 'HidLayer not initialized';
        if (!hasOwn(objectList, path)) {
            $log("HidLayer", "Error: Object {path} not available", { path: path });
            return null;
        }
        var layer = this, element = objectList[path];
        return withAccess(this, function () {
            var report = layer.getReport(element.reportID);
            if (!report) return false;
            var values = isArray(value) ? value : [value];
            for (var p = 0; p < values.length; p++)
                if (values[p] !== undefined) report = layer.inject(report, element, values[p], p + i);
            // Read, change the field's bits, write the whole report back.
            layer.setReport(element.reportID, report);
            (layer.writtenReports || (layer.writtenReports = {}))[element.reportID] = true;
            layer.startSession();
            return layer.get(path, i, true);
        });
    };

    return HidLayer;
})();

attachPart(HidLayer.prototype, 'scripts/libs/hid_layer/report_parser.js');
