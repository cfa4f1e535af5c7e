// The driver of UPS units on USB as HID power devices: it reads the UPS
// through the HID layer, one step of its acquisition state machine at a
// time, and hands the values that changed since it last read them to
// acquisition, once. Everything per device lives on the device record; the
// driver keeps no state of its own, and reads nothing back from the store.
// What acquisition must do for a record (a forced scan) is a state it
// returns. The part attached at init (attachPart): hid_pdc/control.js,
// sendCommand.
({
    id: 'HidPdc',

    identObjectList: [
        'UPS.PowerSummary.iManufacturer',
        'UPS.PowerSummary.iProduct',
        'UPS.PowerSummary.iModel',
        'UPS.PowerSummary.iSerialNumber'
    ],

    // ShutdownImminent is polled here too: the protection rules need it on
    // every check, and it shares its report with the other status bits.
    summaryObjectList: [
        'UPS.PowerSummary.PresentStatus.ACPresent',
        'UPS.PowerSummary.PresentStatus.BelowRemainingCapacityLimit',
        'UPS.PowerSummary.PresentStatus.Charging',
        'UPS.PowerSummary.PresentStatus.Discharging',
        'UPS.PowerSummary.PresentStatus.EmergencyStop',
        'UPS.PowerSummary.PresentStatus.FanFailure',
        'UPS.PowerSummary.PresentStatus.InternalFailure',
        'UPS.PowerSummary.PresentStatus.Overload',
        'UPS.PowerSummary.PresentStatus.Good',
        'UPS.PowerSummary.PresentStatus.NeedReplacement',
        'UPS.PowerSummary.PresentStatus.ShutdownImminent',
        'UPS.PowerSummary.DelayBeforeShutdown',
        'UPS.PowerSummary.DelayBeforeStartup',
        'UPS.PowerSummary.DelayBeforeReboot',
        'UPS.PowerModule.PresentStatus.RedundancyLost',
        'UPS.PowerModule.PresentStatus.ProtectionLost',
        'UPS.PowerConverter.Input[2].PresentStatus.Used',
        'UPS.PowerConverter.Input[2].PresentStatus.Good',
        'UPS.PowerConverter.Input[4].PresentStatus.Used',
        'UPS.PowerConverter.Input[5].PresentStatus.Used',
        'UPS.OutletSystem.Outlet[2].DelayBeforeShutdown',
        'UPS.OutletSystem.Outlet[2].DelayBeforeStartup',
        'UPS.OutletSystem.Outlet[2].DelayBeforeReboot',
        'UPS.OutletSystem.Outlet[2].PresentStatus.SwitchOnOff',
        'UPS.OutletSystem.Outlet[3].DelayBeforeShutdown',
        'UPS.OutletSystem.Outlet[3].DelayBeforeStartup',
        'UPS.OutletSystem.Outlet[3].DelayBeforeReboot',
        'UPS.OutletSystem.Outlet[3].PresentStatus.SwitchOnOff'
    ],

    measuresObjectList: [
        'UPS.PowerSummary.PercentLoad',
        'UPS.PowerSummary.RemainingCapacity',
        'UPS.PowerSummary.RunTimeToEmpty',
        'UPS.PowerConverter.Input[1].Voltage',
        'UPS.PowerConverter.Input[1].Current',
        'UPS.PowerConverter.Input[1].Frequency',
        'UPS.PowerConverter.Output.Voltage',
        'UPS.PowerConverter.Output.Current',
        'UPS.PowerConverter.Output.Frequency',
        'UPS.PowerConverter.Output.ActivePower'
    ],

    // Summary steps between two measure polls, after the one that polls.
    MEASURES_EVERY: 5,

    // The delay before each next state, in milliseconds. The full read
    // follows the identification at once, so that the status is there soon
    // after the UPS is found.
    delays: { full: 0, summary: 2000, retryInit: 3000, reset: 1000, afterReset: 1000 },

    // Milliseconds without a read of the status values after which the
    // device counts as lost, however many re-initialisations succeed.
    COMMUNICATION_TIMEOUT: 30000,

    capabilities: { protectionMode: 'local', shutdownDelay: false, deviceSettings: true, outletControl: true },

    // The named vendor protocol objects (id, data format, status path) and
    // the named values they take.
    zarnIdList: (function () {
        var list = {};
        function rows(table) {
            for (var k = 0; k < table.length; k++)
                list[table[k][0]] = { id: table[k][1], format: table[k][2], path: table[k][3] };
        }
        function values(table) {
            for (var name in table) if (table.hasOwnProperty(name)) list[name] = table[name];
        }
        function network(n, ids) {
            rows([
                ['ZARN_ID_ETHERNET_' + n + '_PRODUCT', ids[0], 'B', 'System.Ethernet[' + n + '].iProduct'],
                ['ZARN_ID_ETHERNET_' + n + '_VERSION', ids[1], 'B', 'System.Ethernet[' + n + '].iVersion'],
                ['ZARN_ID_ETHERNET_' + n + '_MAC_ADDRESS', ids[2], 'B', 'System.Ethernet[' + n + '].MacAddress'],
                ['ZARN_ID_NETWORK_' + n + '_IPADDRESS', ids[3], 'B', 'System.Network[' + n + '].IPAddress'],
                ['ZARN_ID_NETWORK_' + n + '_IPV6ADDRESS1', ids[4], 'B', 'System.Network[' + n + '].IPv6Address1']
            ]);
        }
        function gateway(n, firstId) {
            var prefix = 'ZARN_ID_GW_' + n + '_NETWORK_IPV4_', path = 'UPS.System.Gateway[' + n + '].Network.IPv4.';
            rows([
                [prefix + 'ADDRESS', firstId, 'B', path + 'Address'],
                [prefix + 'DHCP', firstId + 1, 'I1', path + 'DHCP'],
                [prefix + 'GATEWAY', firstId + 2, 'B', path + 'Gateway'],
                [prefix + 'MASK', firstId + 3, 'B', path + 'Mask'],
                [prefix + 'APPLY', firstId + 4, 'I1', path + 'Apply'],
                [prefix + 'RESET', firstId + 5, 'I1', path + 'Reset']
            ]);
        }
        rows([
            ['ZARN_ID_READ_HISTORY', 0x0430, 'B'], ['ZARN_ID_CLEAR_HISTORY', 0x0431, 'I1'],
            ['ZARN_ID_VERSION_HISTORY', 0x0432, 'I1'], ['ZARN_ID_READ_HISTORY_FAILURE', 0x0440, 'B'],
            ['ZARN_ID_CLEAR_HISTORY_FAILURE', 0x0441, 'I1'], ['ZARN_ID_VERSION_HISTORY_FAILURE', 0x0442, 'I1'],
            ['ZARN_ID_MODE', 0xE000, 'I1', 'UPS.Download.Mode'], ['ZARN_ID_ERASE_ADDRESS_START', 0xE001, 'I4'],
            ['ZARN_ID_ERASE_ADDRESS_END', 0xE002, 'I4'], ['ZARN_ID_COMMAND', 0xE003, 'I1'],
            ['ZARN_ID_WRITE_ADDRESS', 0xE004, 'I4'], ['ZARN_ID_WRITE_DATA', 0xE005, 'B'],
            ['ZARN_ID_STATUS', 0xE006, 'I1'], ['ZARN_ID_CHECKSUM', 0xE007, 'I4'],
            ['ZARN_ID_UPLOAD_VERSION', 0xE008, 'B'], ['ZARN_ID_FW_REFERENCE_NUMBER', 0xE010, 'B'],
            ['ZARN_ID_FW_VERSION', 0xE011, 'B'], ['ZARN_ID_FW_TECHNICAL_LEVEL', 0xE012, 'B'],
            ['ZARN_ID_FW_SERIAL_NUMBER', 0xE013, 'B'],
            ['ZARN_ID_SERIAL_NUMBER', 0xF80A, 'B']
        ]);
        network(1, [0xE050, 0xE049, 0xE048, 0xE350, 0xE355]);
        network(2, [0xE060, 0xE059, 0xE058, 0xE360, 0xE365]);
        gateway(3, 0xE300);
        gateway(4, 0xE310);
        rows([
            ['ZARN_MODE_ATE', 0xD000, 'I2'], ['ZARN_CHASSIS_TYPE', 0xD060, 'I2'], ['ZARN_COUNTRY', 0xD061, 'I2'],
            ['ZARN_OUTLET_TYPE', 0xD062, 'I2'], ['ZARN_DNV', 0xD063, 'I2'],
            ['ZARN_CMD_RESET_CONFIGURATION', 0xF825, 'I1', 'UPS.PowerSummary.ConfigurationReset'],
            ['ZARN_CMD_RESET_FACTORY', 0xF826, 'I1', 'UPS.PowerSummary.FactoryReset'],
            ['ZARN_ID_SEC_MODE', 0xE500, 'I1', 'UPS.Security.Mode'],
            ['ZARN_ID_SET_PASSWORD', 0xE501, 'B', 'UPS.Security.Password'],
            ['ZARN_ID_AUTHENTICATE', 0xE502, 'B', 'UPS.Security.Authenticate'],
            ['ZARN_ID_SESSION_TIME', 0xE503, 'I2', 'UPS.Security.Session.RemainingTime'],
            ['ZARN_TRANSFER_MODE', 0xC000, 'B'], ['ZARN_TRANSFER_CTRL', 0xC001, 'I1'],
            ['ZARN_TRANSFER_CMD', 0xC002, 'B'], ['ZARN_TRANSFER_DATA', 0xC003, 'B']
        ]);
        values({
            ZARN_MODE_APPLICATION: 0, ZARN_MODE_BOOTLOADER: 1,
            ZARN_MODE_ATE_ON: 0xA55A, ZARN_MODE_ATE_OFF: 0,
            ZARN_CMD_NONE: 0, ZARN_CMD_ERASE_MEMORY: 1, ZARN_CMD_WRITE_LAST_PAGE: 2, ZARN_CMD_CLEAR_STATUS: 3,
            ZARN_CMD_RAZ_CHECKSUM: 4, ZARN_CMD_VALIDATE_MEMORY: 5, ZARN_CMD_UNVALIDATE_MEMORY: 6,
            ZARN_STATUS_NO_ERROR: 0, ZARN_STATUS_ERASE_FAILED: 1, ZARN_STATUS_OUT_OF_MEMORY: 2,
            ZARN_STATUS_PROGRAM_FAILED: 3,
            ZARN_ID_SEC_MODE_NONE: 0, ZARN_ID_SEC_MODE_BASIC: 1,
            ZARN_TRANSFER_CTRL_NONE: 0, ZARN_TRANSFER_CTRL_GET: 1, ZARN_TRANSFER_CTRL_SET: 2,
            ZARN_TRANSFER_CTRL_ERROR: 3
        });
        return list;
    })(),

    // The password and authentication objects never reach the log or the store.
    SECRET_ZARN_IDS: [0xE501, 0xE502],

    init: function () {
        include('scripts/libs/status_values.js');
        include('scripts/libs/hid_layer.js');
        attachPart(this, 'scripts/modules/drivers/hid_pdc/control.js');
    },

    // --- Device records -------------------------------------------------------

    uidOf: function (device) {
        return Codecs.SHA1.encode(S('{iProduct}_#{iSerialNumber}', device)).substring(0, 10).toUpperCase();
    },

    statePath: function (device, key) {
        return ['devices', device.uid, 'state', key];
    },

    // The identification objects by path; null for those that cannot be read.
    readIdentification: function (device) {
        var values = {};
        for (var k = 0; k < this.identObjectList.length; k++) {
            var value = device.hidLayer.get(this.identObjectList[k]);
            values[this.identObjectList[k]] = value === undefined ? null : value;
        }
        return values;
    },

    displayName: function (values) {
        return S('{UPS.PowerSummary.iProduct} / {UPS.PowerSummary.iModel}', values);
    },

    // A record without a USB link (a settings entry) is left as it is: the
    // state "scan" asks acquisition for a forced USB scan, which lists the
    // units actually present.
    start: function (device, sendData) {
        if (!device.connection) return this.next('scan');
        device.data = { capabilities: copy(this.capabilities) };
        device.config = { type: device.type };
        device.sendData = sendData;
        device.readValues = {};
        device.state = 'init';
        device.lastRead = Date.now();
        if (!device.connected) new HidLayer(device).open();
        if (!device.connected) return;
        device.uid = this.uidOf(device);
        $log('+HidPdc', "Start acquisition for device '{device.uid}' -> {device:1}", { 'device.uid': device.uid, device: device });
        device.hidLayer.startSession();
        device.name = this.displayName(this.readIdentification(device));
    },

    // Acquisition removes the record after its stop. The module registry
    // stops the driver module itself without a device.
    stop: function (device) {
        if (!device || !device.state) return;
        $log('HidPdc', "Stop acquisition for device '{device.uid}'", { 'device.uid': device.uid });
        device.state = 'stopped';
        if (device.connected) device.hidLayer.close();
    },

    // --- The state machine ----------------------------------------------------

    // Only a step that read the status values refreshes the device's update
    // time and clears its reset count; a failed step delivers nothing.
    getData: function (device) {
        var data = {}, next = null, read = false;
        try {
            switch (device.state) {
            case 'init': next = this.initStep(device, data); break;
            case 'full': next = this.fullStep(device, data); read = true; break;
            case 'summary': next = this.summaryStep(device, data); read = true; break;
            case 'reset': next = this.resetStep(device); break;
            }
        } catch (error) {
            read = false;
            // The HID layer throws plain texts.
            $log('HidPdc', "Error: while getting data from device '{device.uid}': {error.message:1}",
                { 'device.uid': device.uid, 'error.message': errorText(error) });
            $log('+HidPdc', 'Error Stack: {error.stack}', { 'error.stack': error && error.stack });
            next = this.next('reset', this.delays.reset);
        }
        if (read) {
            device.resetCount = 0;
            device.lastRead = Date.now();
        }
        if (device.sendData && (read || this.hasValues(data))) device.sendData(device, data, read);
        if (next && next.state == 'summary') Store.set(this.statePath(device, 'initialized'), true);
        return next;
    },

    hasValues: function (data) {
        for (var path in data) if (data.hasOwnProperty(path)) return true;
        return false;
    },

    next: function (state, msDelay) {
        return { state: state, msDelay: msDelay };
    },

    initStep: function (device, data) {
        if (!device.connected) new HidLayer(device).open();
        if (!device.connected) return this.next('init', this.delays.retryInit);
        $log('+HidPdc', "Init data from device '{device.uid}'", { 'device.uid': device.uid });
        device.hidLayer.startSession();
        var values = this.readIdentification(device), names = [];
        for (var path in values) {
            data[path] = values[path];
            if (values[path] !== null) names.push(values[path]);
        }
        device.name = names.join('/');
        $log('HidPdc', 'Device data: {0:2}', data);
        data['System.Name'] = this.displayName(data);
        $log('HidPdc', "Device '{uid}/{name}' acquisition started", device);
        Store.set(this.statePath(device, 'init'), Date.now());
        return this.next('full', this.delays.full);
    },

    // A UPS sends an input report on its interrupt pipe when a status
    // changes: between two steps the device's step thread waits here for
    // one, up to ms, so that the change is read at once. True when one came,
    // false when none did (or the connection closed meanwhile); undefined
    // when the device has no input reports or they can no longer be read.
    awaitChange: function (device, ms) {
        var layer = device.hidLayer;
        if (!device.connected || !layer || layer.inputsLost || !layer.inputLength()) return undefined;
        var until = TaskScheduler.now() + ms;
        try {
            for (var left = ms; left > 0; left = until - TaskScheduler.now()) {
                var report = layer.readInput(left);
                if (!report) continue;
                $log('+HidPdc', "Input report {report} from device '{device.uid}'", { report: report, 'device.uid': device.uid });
                return true;
            }
            return false;
        } catch (error) {
            // A close ends the read on purpose; anything else leaves the polling
            // alone to see changes, and the next step comes at once: a unit
            // pulled off the bus is told without waiting for the step's period.
            if (device.hidLayer !== layer || !device.connected) return false;
            $log('HidPdc', "Warning: input reports of device '{device.uid}' are no longer read: {error}",
                { 'device.uid': device.uid, error: errorText(error) });
            layer.inputsLost = true;
            return true;
        }
    },

    fullStep: function (device, data) {
        $log('+HidPdc', "Acquire full data set from device '{device.uid}'...", { 'device.uid': device.uid });
        var session = device.hidLayer.startSession();
        device.hidLayer.getAll();
        var objectList = device.objectList || {};
        for (var path in objectList) {
            var value = objectList[path].value;
            if (value && value[0] !== undefined && value[0] !== null) data[path] = value[0];
        }
        this.checkPolledValues(device, session);
        // The whole set is handed over, and is what the summary compares with.
        device.readValues = copy(data);
        Store.set(this.statePath(device, 'full'), Date.now());
        return this.next('summary', this.delays.summary);
    },

    summaryStep: function (device, data) {
        if (Logger.check('+HidPdc')) $log('+HidPdc', "Acquire 'summary' from device '{device.uid}'...", { 'device.uid': device.uid });
        device.hidLayer.startSession();
        this.poll(device, this.summaryObjectList, data);
        if (!device.getMeasures) {
            this.poll(device, this.measuresObjectList, data);
            device.getMeasures = this.MEASURES_EVERY;
        } else {
            device.getMeasures--;
        }
        Store.set(this.statePath(device, 'base'), Date.now());
        return this.next('summary', this.delays.summary);
    },

    // A full read is complete only when every polled object the UPS has was
    // read in it (a non-volatile one may come from the cache): the summary
    // polls only what the full read found.
    checkPolledValues: function (device, session) {
        var objectList = device.objectList || {}, layer = device.hidLayer;
        var paths = this.summaryObjectList.concat(this.measuresObjectList);
        for (var k = 0; k < paths.length; k++) {
            var element = objectList[paths[k]];
            if (!element || !Object.prototype.hasOwnProperty.call(objectList, paths[k])) continue;
            var value = element.value && element.value[0];
            if (value === undefined || value === null || !(element.constant || layer.readSince(element, session)))
                throw new Error(S("Error while getting '{0}' in the full read", paths[k]));
        }
    },

    // Only objects the full step found (a value last read) are read; an
    // unanswered read is a communication failure. When every report answers
    // the bytes of the last poll (a UPS at rest) nothing is looked at.
    poll: function (device, paths, data) {
        if (!device.hidLayer.pollReports(paths)) return;
        var values = {}, failed;
        try {
            failed = device.hidLayer.pollValues(paths, device.readValues, values);
        } finally {
            // What was read before a failure is handed over all the same.
            for (var path in values) this.takeValue(device, path, values[path], data);
        }
        if (failed !== undefined) throw new Error(S("Error while getting '{0}'", failed));
    },

    // Puts value into data when it differs from the one last read at path,
    // or the path was written since; true when it did.
    takeValue: function (device, path, value, data) {
        var last = device.readValues || (device.readValues = {}), written = device.writtenPaths;
        if (written && hasOwn(written, path)) delete written[path];
        else if (sameStatusValue(value, last[path])) return false;
        if (Logger.check('+HidPdc')) $log('+HidPdc', "Get '{path}' returned {value:1}", { path: path, value: value });
        last[path] = value;
        data[path] = value;
        return true;
    },

    resetStep: function (device) {
        $log('+HidPdc', "Reset device '{device.uid}'", { 'device.uid': device.uid });
        if (device.hidLayer) device.hidLayer.close();
        device.resetCount = (device.resetCount || 0) + 1;
        if (device.resetCount > 1 || Date.now() - device.lastRead > this.COMMUNICATION_TIMEOUT) {
            $log('HidPdc', "Device '{device.uid}' acquisition failed", { 'device.uid': device.uid });
            return this.next('stopped', this.delays.afterReset);
        }
        return this.next('init', this.delays.afterReset);
    },

    // --- Single reads and writes ------------------------------------------------

    hasLayer: function (device) {
        if (device.hidLayer) return true;
        $log('HidPdc', "Error: Device '{device.uid}' hidLayer is not defined", { 'device.uid': device.uid });
        return false;
    },

    get: function (device, path) {
        return this.hasLayer(device) ? device.hidLayer.get(path) : null;
    },

    // A write changes the object behind its last read, and the status may
    // or may not hold the value read back (a command's write is not
    // delivered): the next poll of the path hands over what it reads.
    set: function (device, path, value) {
        $log('HidPdc', "Set '{path}' = {value:1}", { path: path, value: loggedValue(path, value) });
        if (!this.hasLayer(device)) return undefined;
        (device.writtenPaths || (device.writtenPaths = {}))[path] = true;
        return device.hidLayer.set(path, value);
    },

    // --- The vendor object protocol --------------------------------------------

    getZarn: function (device, zarnId, channel) {
        if (!device.zarnLayer) {
            include('scripts/libs/zarn_layer.js');
            device.zarnLayer = new ZarnLayer(device);
        }
        channel = channel || 0;
        var row = this.zarnIdList[zarnId];
        if (!row || typeof row != 'object') row = { id: Number(zarnId), format: 'B' };
        if (Store.get(this.statePath(device, 'initialized')) !== true) return null;
        var answer = device.zarnLayer.readMono(row.id, channel) || {};
        var value = this.zarnValue(answer, zarnId, row.format);
        if (value !== null && row.path) this.keepZarnValue(device, zarnId, row, channel, value, answer.size);
        return value;
    },

    // A number for integer answers (byte strings of an integer format are
    // read least significant byte first), else the byte string.
    zarnValue: function (answer, zarnId, dataFormat) {
        var value = answer.value;
        if (value === undefined || value === null) return null;
        var bytes = /^I[124]$/.test(dataFormat) ? Number(dataFormat.charAt(1)) : 0;
        if (bytes && typeof value == 'string') {
            var number = 0;
            for (var k = Math.min(bytes, value.length) - 1; k >= 0; k--) number = number * 256 + value.charCodeAt(k);
            $log('HidPdc', "Convert '{zarnId}' ZARN object from binary format to format {dataFormat} -> {zarnObj.value}",
                { zarnId: zarnId, dataFormat: dataFormat, 'zarnObj.value': number });
            return number;
        }
        return value;
    },

    // size: the data bytes of the answer, which an integer format overrides.
    // A changed value is handed over as one not read in a step.
    keepZarnValue: function (device, zarnId, row, channel, value, size) {
        var secret = this.SECRET_ZARN_IDS.indexOf(row.id) >= 0, data = {};
        if (!secret && !this.takeValue(device, row.path, value, data)) return;
        var label = channel ? S('ZARN.{0}/{1}', hex(row.id, 4), channel) : S('ZARN.{0}', hex(row.id, 4));
        var params = { zarnId: zarnId, zarnStatusId: label, channel: channel, path: row.path };
        if (secret) {
            params.value = '***';
            $log('HidPdc', "Get ZARN '{zarnId}' ({zarnStatusId}) on ch#{channel} -> '{path}' = {value}", params);
            return;
        }
        params.value = value;
        if (typeof value == 'number') {
            params.hexValue = hex(value, 2 * (Number(row.format.charAt(1)) || size || 1));
            $log('HidPdc', "Get ZARN '{zarnId}' ({zarnStatusId}) on ch#{channel} -> '{path}' = {value} ({hexValue})", params);
        } else {
            $log('HidPdc', "Get ZARN '{zarnId}' ({zarnStatusId}) on ch#{channel} -> '{path}' = '{value}'", params);
        }
        if (device.sendData) device.sendData(device, data, false);
    }
})
