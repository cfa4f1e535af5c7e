// The report-descriptor parser of the HID layer: it turns the descriptor's
// items into the device's report list and its object list of feature
// fields, one element per field group with its path, place and scaling.
(function () {
    // wLength is 16 bits: no report can be longer than this, id byte included.
    var MAX_REPORT_LENGTH = 0xFFFF;
    // Data bytes of a short item by its two size bits.
    var DATA_LENGTHS = [0, 1, 2, 4];

    function usageName(node) {
        var names = HidLayer.usagePages[node.page];
        var name = names && names[node.usage];
        if (name === undefined || name == 'Undefined') name = '(0x' + hex(node.page, 4) + '/0x' + hex(node.usage, 2) + ')';
        return node.index === undefined ? name : name + '[' + node.index + ']';
    }

    // Vendor-defined collection types (0x80 + index) number their nodes;
    // indexes above 100 are letters (102 gives "a").
    function collectionIndex(type) {
        if (type < 0x80) return undefined;
        var index = type & 0x7F;
        return index > 100 ? String.fromCharCode(index - 5) : index;
    }

    // The fields of one main item, grouped as the pending usages name them.
    function addFieldGroups(state, itemCode, attributes) {
        var device = state.device, t = state.template;
        var key = HidLayer.reportType[itemCode] + String.leftPad(state.reportId, 3, '0');
        var remaining = state.reportCount;
        while (remaining > 0) {
            var list = device.reportList[key];
            if (!list) {
                list = device.reportList[key] = [];
                t.offset = 0;
            } else {
                var last = list[list.length - 1];
                t.offset = last.offset + last.size * last.count;
            }
            var length = Math.ceil((t.offset + t.size * remaining) / 8) + 1;
            if (length > MAX_REPORT_LENGTH) throw S('Report {0} would be {1} bytes long', key, length);
            state.layer.maxReportLength = Math.max(state.layer.maxReportLength, length);
            t.reportID = key;
            if (state.maxItem) t.max = t.min < 0 ? HidLayer.formatValue(state.maxItem.data, state.maxItem.length) : state.maxItem.data;
            t.writable = (attributes & HidLayer.items.ATTR_DATA_CST) === 0;
            t.constant = (attributes & HidLayer.items.ATTR_NVOL_VOL) === 0;
            t.notifiable = itemCode == HidLayer.items.INPUT;
            if (state.unitRow) {
                t.unit = state.unitRow.unit;
                if (state.rawExponent !== undefined) t.exponent = state.rawExponent - state.unitRow.exponent;
            } else {
                t.unit = '??';
                t.exponent = 0;
            }
            var usage = state.usages.shift();
            if (!state.usages.length && remaining > 1) {
                t.count = remaining;
                remaining = 0;
            } else {
                t.count = 1;
                remaining--;
            }
            if (usage && usage.usage > 0) addElement(state, state.pathPrefix + usageName(usage), list);
            else list.push({ offset: t.offset, size: t.size, count: t.count });
        }
    }

    function addElement(state, path, list) {
        var t = state.template, device = state.device;
        var element = {
            path: path, reportID: t.reportID, offset: t.offset, size: t.size, writable: t.writable, constant: t.constant,
            notifiable: t.notifiable, unit: t.unit
        };
        if (t.exponent !== undefined) element.exponent = t.exponent;
        element.min = t.min;
        element.max = t.max;
        element.count = t.count;
        if (t.reportID.charAt(0) == 'F') device.objectList[path] = element;
        list.push(element);
        device.objectCount++;
    }

    function setPath(state, path) {
        state.path = path;
        state.pathPrefix = path.length ? path.join('.') + '.' : '';
    }

    // Item handlers by item code (tag without its size bits): each takes the
    // parser state, the item's data, its data length and its code.
    var itemHandlers = (function (items) {
        var handlers = {};
        handlers[items.PAGE] = function (state, data) { state.page = data; };
        handlers[items.USAGE] = function (state, data, dataLength) {
            state.usages.push(dataLength == 4 ? { page: data >>> 16, usage: data % 65536 } : { page: state.page, usage: data });
        };
        handlers[items.COLLECTION] = function (state, data) {
            var node = state.usages.shift();
            if (!node) throw S('Collection without usage at byte {0}', state.position);
            node.index = collectionIndex(data);
            setPath(state, state.path.concat(usageName(node)));
        };
        handlers[items.END_COLLECTION] = function (state) { setPath(state, state.path.slice(0, -1)); };
        handlers[items.REP_ID] = function (state, data) { state.reportId = data; };
        handlers[items.REP_SIZE] = function (state, data) { state.template.size = data; };
        handlers[items.REP_COUNT] = function (state, data) { state.reportCount = data; };
        handlers[items.UNIT] = function (state, data) {
            state.unitRow = HidLayer.units[data];
        };
        // A 4-bit signed number: 8 to 15 mean -8 to -1.
        handlers[items.EXPONENT] = function (state, data) {
            var nibble = data & 0x0F;
            state.rawExponent = nibble >= 8 ? nibble - 16 : nibble;
        };
        handlers[items.LOG_MIN] = function (state, data, dataLength) { state.template.min = HidLayer.formatValue(data, dataLength); };
        // Firmware writes a maximum such as 255 in one byte (0xFF): read as
        // unsigned while the minimum is not negative, so that 0..255 is not 0..-1.
        handlers[items.LOG_MAX] = function (state, data, dataLength) { state.maxItem = { data: data, length: dataLength }; };
        handlers[items.FEATURE] = handlers[items.INPUT] = handlers[items.OUTPUT] = function (state, data, dataLength, itemCode) {
            addFieldGroups(state, itemCode, data);
        };
        return handlers;
    })(HidLayer.items);

    function parseReportDescriptor(descriptor) {
        if (!HidLayer.usagePages) include('scripts/libs/hid_usages.js');
        var device = this.device;
        device.objectList = {};
        device.reportList = {};
        device.objectCount = 0;
        this.maxReportLength = 1;
        // New elements: none holds a value yet.
        this.decodedReports = {};
        this.reportSessions = {};
        var state = {
            layer: this, device: device, page: undefined, usages: [], path: [], pathPrefix: '', reportId: 0, reportCount: 0,
            unitRow: undefined, rawExponent: undefined, maxItem: undefined, template: { size: 0, min: 0, max: 0 }, position: 0
        };
        var pos = 0;
        while (pos < descriptor.length) {
            var tag = descriptor.charCodeAt(pos);
            var dataLength = DATA_LENGTHS[tag & 3];
            // An item cut short by the end of the descriptor ends the parse.
            if (pos + 1 + dataLength > descriptor.length) break;
            var data = 0;
            for (var k = dataLength; k > 0; k--) data = data * 256 + descriptor.charCodeAt(pos + k);
            state.position = pos;
            pos += 1 + dataLength;
            var itemCode = tag & HidLayer.items.MASK;
            // Numeric keys never meet Object.prototype's names.
            var handler = itemHandlers[itemCode];
            if (handler) handler(state, data, dataLength, itemCode);
            else $log("HIDParser", "Unknown item: 0x{data}", { data: hex(data, 4) });
        }
    }

    return { parseReportDescriptor: parseReportDescriptor };
})
