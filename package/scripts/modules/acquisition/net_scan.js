// Acquisition's network road: UPS network cards found by mDNS (LIST scans)
// or by host (DEVICE scans), identified over HTTP(S) and put in the scan
// list. A part of acquisition.js (see attachPart).
(function () { return {
    NET_SERVICE: '_https._tcp.local',
    NET_LISTEN_TIME: 2000,
    NET_ADDRESS_WAIT: 10000,
    NET_WAIT_STEP: 100,
    // One scan identifies at most this many cards, this many at a time.
    NET_MAX_CARDS: 64,
    NET_SCAN_THREADS: 4,
    // Cards whose identification type contains identKey; all are of type "wkz".
    networkCards: [
        { name: 'Linkcard-K2', protocolVersion: '1.0', identKey: 'linkcard-k2' },
        { name: 'FABRX-K2', protocolVersion: '1.0', identKey: 'fabrx-k2' },
        { name: 'Linkcard-K3', protocolVersion: '2.0', identKey: 'linkcard-k3' },
        { name: 'FABRX-K3', protocolVersion: '2.0', identKey: 'fabrx-k3' }
    ],

    scanNet: function (options) {
        if (!this.setting('acquisition/scan/net', false)) return;
        if (options.type === 'LIST') this.scanNetList(options);
        else if (options.type === 'DEVICE') this.scanNetDevice(options);
    },

    scanNetList: function (scanOptions) {
        var self = this;
        $log('Acquisition', 'Scan network nodes -> {scanOptions:1}...', { scanOptions: scanOptions });
        var settings = this.setting('acquisition/scan/mdns', { enabled: true, ip: '224.0.0.251', port: 5353 });
        var mdns = Modules.load('MdnsServiceLayer', 'scripts/libs/mdns.js', settings);
        if (!mdns) return;
        // The layer's socket lives for one scan: its stop closes it.
        if (!mdns.mdns) mdns.init(settings);
        var scan = { seen: {}, cards: 0, dropped: false, identified: {}, queue: [], running: 0, workers: 0 };
        ThreadPool.run(function () {
            mdns.run(function (ip, message) { self.takeAnnouncement(ip, message, scan); });
        });
        mdns.scan(this.NET_SERVICE);
        System.sleep(this.NET_LISTEN_TIME);
        mdns.stop();
        for (var waited = 0; scan.running > 0 && waited < this.NET_ADDRESS_WAIT; waited += this.NET_WAIT_STEP)
            System.sleep(this.NET_WAIT_STEP);
    },

    // An mDNS message: the first text record of a card of ours from an
    // address not met yet in this scan queues that address's identification.
    takeAnnouncement: function (ip, message, scan) {
        var answers = message.answer || [];
        for (var i = 0; i < answers.length && !hasOwn(scan.seen, ip); i++) {
            if (!(answers[i].rData instanceof Array)) continue;
            var text = answers[i].rData.join(',');
            if (!/manufacturer=tavex/i.test(text) || !/type=ups/i.test(text)) continue;
            if (scan.cards >= this.NET_MAX_CARDS) {
                if (!scan.dropped) $log('Acquisition', "Network Quick Scan: more than {max} cards answered; '{ip}' and later ones are left out",
                    { max: this.NET_MAX_CARDS, ip: ip });
                scan.dropped = true;
                return;
            }
            scan.seen[ip] = true;
            scan.cards++;
            var deviceInfo = {
                host: ip, ip: ip, name: ip, url: S('https://{0}', ip), product: this.textValue(text, 'product'),
                serialNumber: this.textValue(text, 'serialNumber'), contact: this.textValue(text, 'contact'),
                location: this.textValue(text, 'location')
            };
            $log('Acquisition', 'Network Quick Scan found: {deviceInfo:1}', { deviceInfo: deviceInfo });
            this.queueAddressScan(deviceInfo, scan);
        }
    },

    // Identifications run on at most NET_SCAN_THREADS pool threads; each
    // counts as running from the moment it is queued.
    queueAddressScan: function (entry, scan) {
        var self = this;
        scan.queue.push(entry);
        scan.running++;
        if (scan.workers >= this.NET_SCAN_THREADS) return;
        scan.workers++;
        if (!ThreadPool.run(function () { self.workAddressScans(scan); })) {
            scan.workers--;
            if (!scan.workers) {
                scan.running -= scan.queue.length;
                scan.queue = [];
            }
        }
    },

    workAddressScans: function (scan) {
        try {
            while (scan.queue.length) {
                var entry = scan.queue.shift();
                try {
                    var uid = this.addressScan(entry);
                    // Two addresses of one card list it once.
                    if (uid && !hasOwn(scan.identified, uid)) {
                        scan.identified[uid] = true;
                        this.addScanEntry(entry);
                    }
                } catch (e) {
                    $log('Acquisition', "Error: Network Address Scan of '{host}': {e:1}", { host: entry.host, e: e });
                } finally {
                    scan.running--;
                }
            }
        } finally {
            scan.workers--;
        }
    },

    // The value of "name=value" in a text record's strings joined by ",".
    textValue: function (text, name) {
        var pairs = text.split(',');
        for (var i = 0; i < pairs.length; i++) {
            var equals = pairs[i].indexOf('=');
            if (equals > 0 && pairs[i].substr(0, equals).toLowerCase() === name.toLowerCase()) return pairs[i].substr(equals + 1);
        }
        return '';
    },

    scanNetDevice: function (options) {
        var deviceInfo = { uid: options.uid, host: options.host };
        var listed = options.uid !== undefined ? this.withList(function () {
            return hasOwn(this.scanList, options.uid) ? this.scanList[options.uid] : null;
        }) : null;
        if (listed && listed.host) deviceInfo.host = listed.host;
        if (!deviceInfo.host) return;
        $log('Acquisition', 'Scan network device -> {deviceInfo:1}...', { deviceInfo: deviceInfo });
        if (this.addressScan(deviceInfo)) this.addScanEntry(deviceInfo);
    },

    // Identifies the card at deviceInfo.host and fills the entry; the uid,
    // or nothing when the card did not identify itself as one of ours. The
    // name lookup and the identification share the identification's time
    // limit: a silent name server may take half of it, the card has the rest.
    addressScan: function (deviceInfo) {
        var timeout = this.setting('acquisition/http/timeout', 3), deadline = Date.now() + 1000 * timeout;
        var infos = Socket.getHostInfos(deviceInfo.host, timeout / 2);
        if (infos.host && infos.host !== deviceInfo.host) {
            deviceInfo.host = infos.host;
            if (infos.ip) deviceInfo.ip = infos.ip;
        }
        var rest = this.setting('acquisition/mqtt/rest', null);
        if (!rest || !rest.uri) throw new Error("Network Address Scan: the setting 'acquisition/mqtt/rest' is missing");
        include('scripts/libs/http_client.js');
        var answer;
        try {
            var client = new HttpClient({
                host: deviceInfo.host, port: rest.port, mode: rest.mode, timeout: (deadline - Date.now()) / 1000
            });
            answer = client.get(rest.uri);
            if (answer.status !== '200') return undefined;
            var body = JSON.parse(answer.data);
            if (!body || !body.identification) return undefined;
            return this.identify(deviceInfo, body);
        } catch (e) {
            $log('Acquisition', "Error: Network Address Scan from [{deviceInfo:2}]: '{e.message}'\n{e.stack}\n{answer:1}",
                { deviceInfo: deviceInfo, 'e.message': e && e.message, 'e.stack': e && e.stack, answer: answer });
            return undefined;
        }
    },

    identify: function (deviceInfo, body) {
        var identification = body.identification;
        $log('Acquisition', "Network Address Scan got 'identification' from '{deviceInfo.host}': {identification:1}",
            { 'deviceInfo.host': deviceInfo.host, identification: identification });
        var type = String(identification.type || ''), card;
        for (var i = 0; i < this.networkCards.length && !card; i++) {
            if (type.indexOf(this.networkCards[i].identKey) >= 0) card = this.networkCards[i];
        }
        if (!card) return undefined;
        var utc = body.time && Number(body.time.utc);
        deviceInfo.uid = Codecs.SHA1.encode(String(identification.macAddress)).substr(0, 10).toUpperCase();
        deviceInfo.type = 'wkz';
        deviceInfo.name = deviceInfo.host;
        deviceInfo.protocolVersion = card.protocolVersion;
        deviceInfo.macAddress = identification.macAddress;
        deviceInfo.cardModel = identification.physicalName;
        deviceInfo.location = identification.location;
        deviceInfo.contact = identification.contact;
        deviceInfo.cardName = identification.name;
        deviceInfo.accessMode = 'basicAuth';
        deviceInfo.connectMode = card.identKey.toUpperCase();
        deviceInfo.timeGap = utc ? Math.ceil(Math.abs(Date.now() / 1000 - utc)) : false;
        $log('Acquisition', "Scan: '{deviceInfo.host}': {deviceInfo:1}", { 'deviceInfo.host': deviceInfo.host, deviceInfo: deviceInfo });
        return deviceInfo.uid;
    }
}; })
