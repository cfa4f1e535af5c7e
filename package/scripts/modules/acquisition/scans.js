// Acquisition's scans: UPS units on USB, listed as they are found, and
// network cards through net_scan.js. A part of acquisition.js (see
// attachPart).
(function () { return {
    usbKey: function (device) {
        return S('0x{0}/0x{1}', hex(device.idVendor, 4), hex(device.idProduct, 4));
    },

    // Network cards (acquisition/net_scan.js) join a scan whose modes hold "NET".
    scan: function (options) {
        options = options || {};
        if (/USB/.test(String(options.modes || ''))) this.scanUsb(!!options.force);
        if (/NET/.test(String(options.modes || ''))) this.scanNet(options);
        return this.scanList;
    },

    // While a UPS is listed only a forced scan looks for more, so the
    // periodic scan does not come until the last UPS is removed.
    scanUsb: function (force) {
        var link = this.protocolLinks.USB;
        if (!link || !this.setting('acquisition/scan/usb', true)) return;
        if (!force && this.withList(this.putOffScanWhileListed)) return;
        var entries = link.enumerate();
        for (var i = 0; i < entries.length; i++) {
            var usbDevice = entries[i], key = this.usbKey(usbDevice), row = this.usbTable[key];
            if (!row) continue;
            $log('+Acquisition', 'Found Device: {usbDevice:1}', { usbDevice: usbDevice });
            // A listed UPS holds its interface, so a second open of it
            // would fail: the listed record answers for it.
            var device = this.listedAtPath(link, usbDevice._devicePath);
            if (!device) {
                usbDevice.usbID = key;
                usbDevice.type = row.type;
                usbDevice.connection = link;
                device = this.setDevice(usbDevice);
            }
            if (!device || !device.uid) continue;
            $log('Acquisition', 'Scan: Add Device Info: {device:1}', { device: device });
            this.addScanEntry({
                uid: device.uid, type: device.type, name: device.name, serialNumber: device.iSerialNumber,
                connectMode: 'USB', accessMode: 'open'
            });
        }
    },

    listedAtPath: function (link, path) {
        var records = this.listedRecords();
        for (var i = 0; i < records.length; i++)
            if (records[i].connection === link && records[i]._devicePath === path) return records[i];
        return undefined;
    },

    addScanEntry: function (entry) {
        this.withList(function () { this.scanList[entry.uid] = entry; });
    }
}; })
