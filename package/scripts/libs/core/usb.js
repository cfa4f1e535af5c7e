// The USB driver package: the supported UPS models, their hardware ids, and
// the install and removal of the udev rule that hands them to the agent.
// The vendor ids live here and nowhere else; acquisition's device table is
// USB.deviceTable.
(function () {
    try {
        USB.vendorIDs = { VID_TAVEX_A: 0xF0A0, VID_TAVEX_B: 0xF0B0, VID_TAVEX_C: 0xF0C0 };

        var models = [
            ['VID_TAVEX_A', 0x0001, 'Tavex UPS A-WinUSB'],
            ['VID_TAVEX_A', 0xFFFF, 'Tavex UPS A-WinUSB'],
            ['VID_TAVEX_B', 0x0000, 'Tavex UPS B-WinUSB'],
            ['VID_TAVEX_B', 0x0002, 'Tavex UPS B-WinUSB'],
            ['VID_TAVEX_B', 0x0004, 'Tavex UPS B-WinUSB'],
            ['VID_TAVEX_C', 0x0002, 'Solvarro UPS C-WinUSB'],
            ['VID_TAVEX_C', 0xFFFF, 'Solvarro UPS C-WinUSB']
        ];

        var hex4 = function (n) {
            return ('000' + n.toString(16).toUpperCase()).slice(-4);
        };

        USB.deviceTable = [];
        USB.deviceIDList = [];
        for (var k = 0; k < models.length; k++) {
            var idVendor = USB.vendorIDs[models[k][0]], idProduct = models[k][1];
            USB.deviceTable.push({ idVendor: idVendor, idProduct: idProduct, name: models[k][2], type: 'hid_pdc' });
            USB.deviceIDList.push('USB\\VID_' + hex4(idVendor) + '&PID_' + hex4(idProduct));
        }

        USB.inf = '{0}/bin/ups_usb.rules';
        USB.classGUID = '{05ec6243-3622-430d-8a5c-3a6066416b37}';
        // Raw HID access can switch the UPS off: the rule opens the devices
        // to this group only, never to every user.
        USB.group = 'tarvo';

        // The rule text: one line per supported device.
        USB.udevRule = function () {
            var lines = ['# Supported UPS models: read and written by the ' + USB.group + ' group only.'];
            for (var i = 0; i < USB.deviceTable.length; i++) {
                var device = USB.deviceTable[i];
                lines.push('SUBSYSTEM=="usb", ATTR{idVendor}=="' + hex4(device.idVendor).toLowerCase() +
                    '", ATTR{idProduct}=="' + hex4(device.idProduct).toLowerCase() + '", MODE="0660", GROUP="' +
                    USB.group + '"');
            }
            return lines.join('\n') + '\n';
        };

        var infPath = function () {
            return S(USB.inf, File.getCurrentWorkingDir());
        };

        // Installs the rule made from the device table once per hardware id;
        // results are not examined, as a missing device or missing rights
        // simply fail. The rule file is handed over from a private folder of
        // its own, never from the working folder, which may have no bin/ and
        // is not the installer's to write.
        USB.install = function () {
            var folder = File.makePrivateFolder(), path = folder + '/' + File.pathInfo(infPath()).file;
            $log('USB', 'Install driver from {0}', path);
            if (!folder || !File.put(path, USB.udevRule())) {
                $log('USB', "Error: Unable to write the rule '{0}'", path);
            } else {
                for (var i = 0; i < USB.deviceIDList.length; i++)
                    USB.setup({ command: 'INSTALL', infPath: path, devId: USB.deviceIDList[i] });
                File.remove(path);
            }
            if (folder) File.removeDir(folder);
        };

        // Once per hardware id: the first call removes the rule, later ones
        // find nothing to remove.
        USB.uninstall = function () {
            var path = infPath();
            $log('USB', 'Remove driver from {0}', path);
            for (var i = 0; i < USB.deviceIDList.length; i++) USB.setup({ command: 'UNINSTALL', infPath: path });
        };

        // Removes the installed rule when it covers that hardware id.
        USB.remove = function (devId) {
            for (var i = 0; i < USB.deviceIDList.length; i++)
                if (USB.deviceIDList[i] === devId) return USB.setup({ command: 'UNINSTALL', infPath: infPath() });
            return false;
        };
    } catch (e) {
        USB = false;
    }
})();
