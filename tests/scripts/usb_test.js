// The USB driver package script: the supported devices and the udev rule
// that it installs and removes.
include('tests/foundation.js');
include('scripts/libs/core/usb.js');

test('usb: seven hardware ids of three vendors, in the table order', function () {
    assertEqual(USB.deviceIDList.join(' '),
        'USB\\VID_F0A0&PID_0001 USB\\VID_F0A0&PID_FFFF USB\\VID_F0B0&PID_0000 USB\\VID_F0B0&PID_0002 ' +
        'USB\\VID_F0B0&PID_0004 USB\\VID_F0C0&PID_0002 USB\\VID_F0C0&PID_FFFF');
    assertEqual(USB.deviceTable[5].name, 'Solvarro UPS C-WinUSB', 'name of the first vendor C model');
    assertEqual(USB.deviceTable[0].type, 'hid_pdc', 'device type');
});

test('usb: the installed rule holds exactly the supported ids, for one group only, without a bin folder; uninstall removes it', function () {
    var folder = File.getCurrentWorkingDir();
    assertEqual(envp.TARVO_UDEV_RULES_DIR, folder + '/udev', 'rules folder inside the test folder');
    var installed = folder + '/udev/ups_usb.rules';
    File.removeDirectory(folder + '/bin');
    var logs = captureLogs(function () { USB.install(); });
    var handed = /^USB\|Install driver from (\/.+)\/ups_usb\.rules$/.exec(logs.join('\n'));
    assertTrue(handed, 'installed from a private folder: ' + logs.join('\n'));
    assertEqual(File.status(handed[1]), false, 'the private folder is gone');
    assertEqual(File.status(folder + '/bin'), false, 'nothing written into the working folder');
    var rule = File.get(installed), ids = [], lines = rule.split('\n');
    for (var k = 0; k < lines.length; k++) {
        if (lines[k] === '' || lines[k].charAt(0) === '#') continue;
        var m = /^SUBSYSTEM=="usb", ATTR\{idVendor\}=="([0-9a-f]{4})", ATTR\{idProduct\}=="([0-9a-f]{4})", MODE="0660", GROUP="tarvo"$/.exec(lines[k]);
        assertTrue(m, 'rule line ' + lines[k]);
        ids.push('USB\\VID_' + m[1].toUpperCase() + '&PID_' + m[2].toUpperCase());
    }
    assertEqual(ids.join(' '), USB.deviceIDList.join(' '));
    assertEqual(rule.indexOf('0666'), -1, 'no access for every user');

    logs = captureLogs(function () { USB.uninstall(); });
    assertEqual(logs.join('\n'), 'USB|Remove driver from ' + folder + '/bin/ups_usb.rules');
    assertEqual(File.status(installed), false, 'rule removed');
});

test('usb: without the native class, loading the script leaves USB false', function () {
    var root = (function () { return this; })(), saved = USB;
    try {
        delete root.USB;
        System.evaluate('usb.js', File.get('scripts/libs/core/usb.js'));
        assertEqual(USB, false);
    } finally {
        USB = saved;
    }
});
