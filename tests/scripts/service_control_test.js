include('tests/foundation.js');

// Units go to a folder of the test's own, managed by the stand-in manager.
var WORK = File.getCurrentWorkingDir();
var UNITS = WORK + '/service_units';
var FAKE_MANAGER = WORK + '/tests/service/fake_systemctl.py';
var PROGRAM_DIR = WORK + '/service app 100% $HOME';
File.createPath(UNITS);
File.createPath(PROGRAM_DIR);
System.setEnv('TARVO_UNIT_DIR', UNITS);
System.setEnv('TARVO_SYSTEMCTL', FAKE_MANAGER);

function unitFile(name) {
    return UNITS + '/' + name + '.service';
}

function managerRecord(name, kind) {
    return UNITS + '/.manager/' + name + '.service.' + kind;
}

function config(fields) {
    return merge({
        serviceName: 'ups-test',
        commandLine: '"' + PROGRAM_DIR + '/tarvo" -service run',
        displayName: 'Tavex UPS Halyard',
        description: 'Tavex UPS Halyard v3.00',
        onErrorRestartDelay: 60000
    }, fields || {});
}

function isUsage(e) {
    return /Native function format error: System\.controlService\(<command>, <serviceConfig>\)/.test(e.message);
}

test('controlService: usage, an undefined configuration and unknown commands', function () {
    assertThrows(function () { System.controlService(); }, isUsage);
    assertThrows(function () { System.controlService('SERVICE_STOP'); }, isUsage);
    assertThrows(function () { System.controlService('SERVICE_STOP', undefined); },
        function (e) { return e.message == 'System: serviceConfig is undefined'; });
    assertEqual(System.controlService('service_stop', config()), undefined, 'commands are compared with their case');
    assertEqual(System.controlService('SERVICE_RESTART', config()), undefined);
});

test('controlService: outside a manager the CONTROL_ commands return at once', function () {
    var started = new Date().getTime();
    assertEqual(System.controlService('CONTROL_REGISTER', config()), undefined);
    assertEqual(System.controlService('CONTROL_START', config()), undefined);
    assertEqual(System.controlService('CONTROL_STOP', config()), undefined);
    assertTrue(new Date().getTime() - started < 1000, 'returned at once');
});

test('SERVICE_INSTALL writes an escaped unit, reloads and enables it', function () {
    var service = config({ serviceStartName: 'upsagent', password: 'Secr3t-pw' });
    service.commandLine = '"' + PROGRAM_DIR + '/tarvo" -service run "a \\"quoted\\" word" back\\slash $HOME';
    assertEqual(System.controlService('SERVICE_INSTALL', service), true);
    var text = File.get(unitFile('ups-test'));
    var folder = PROGRAM_DIR.replace(/%/g, '%%');
    assertEqual(text, [
        '[Unit]',
        'Description=Tavex UPS Halyard v3.00',
        'StartLimitIntervalSec=1d',
        '',
        '[Service]',
        'Type=notify',
        'NotifyAccess=main',
        'ExecStart="' + folder + '/tarvo" "-service" "run" "a \\"quoted\\" word" "back\\\\slash" "$$HOME"',
        'WorkingDirectory=' + folder,
        'User=upsagent',
        'Restart=on-failure',
        'RestartSec=60000ms',
        'NoNewPrivileges=yes',
        'ProtectSystem=full',
        'ProtectHome=read-only',
        'ProtectKernelTunables=yes',
        'ProtectKernelModules=yes',
        'ProtectKernelLogs=yes',
        'ProtectControlGroups=yes',
        'CapabilityBoundingSet=~CAP_SYS_TIME CAP_WAKE_ALARM',
        'ProtectHostname=yes',
        'RestrictRealtime=yes',
        'RestrictSUIDSGID=yes',
        'RestrictNamespaces=yes',
        'RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK',
        'LockPersonality=yes',
        'MemoryDenyWriteExecute=yes',
        'SystemCallArchitectures=native',
        'ReadWritePaths=-"' + folder + '/data"',
        '',
        '[Install]',
        'WantedBy=multi-user.target',
        ''
    ].join('\n'));
    assertTrue(text.indexOf('Secr3t') < 0, 'no password in the unit');
    assertEqual(System.exec('/usr/bin/stat -c %a "' + unitFile('ups-test') + '"', undefined, 1).stdout, '644\n', 'mode');
    assertTrue(File.exist(managerRecord('ups-test', 'enabled')), 'enabled');
    assertTrue(File.exist(UNITS + '/.manager/reloads'), 'daemon-reload');
});

test('SERVICE_INSTALL again rewrites the unit in place; manual start disables it', function () {
    assertEqual(System.controlService('SERVICE_INSTALL', config()), true);
    assertEqual(System.controlService('SERVICE_INSTALL', config({
        commandLine: '"/opt/other/tarvo" -service run', manualStart: 1, onErrorRestartDelay: -1
    })), true);
    var text = File.get(unitFile('ups-test'));
    assertTrue(text.indexOf('ExecStart="/opt/other/tarvo" "-service" "run"\n') >= 0, 'new command line');
    assertTrue(text.indexOf('WorkingDirectory=/opt/other\n') >= 0, 'new folder');
    assertTrue(text.indexOf('Restart') < 0 && text.indexOf('StartLimit') < 0, 'no restart without a delay');
    assertTrue(text.indexOf('User=') < 0, 'root without an account');
    assertTrue(!File.exist(managerRecord('ups-test', 'enabled')), 'manual start is not enabled');
    var names = File.openDir(UNITS + '/*').map(function (entry) { return entry.name; });
    assertEqual(names.join(' '), '. .. .manager ups-test.service', 'no temporaries left');
});

test('SERVICE_INSTALL: a private /tmp unless the program lies in the shared one', function () {
    var cases = [
        ['/opt/ups/tarvo', true, '/opt/ups/data'],
        ['/tmp/ups/tarvo', false, '/tmp/ups/data'],
        ['/tmp/tarvo', false, '/tmp/data'],
        ['/var/tmp/a/b/tarvo', false, '/var/tmp/a/b/data'],
        ['/tmpfiles/tarvo', true, '/tmpfiles/data'],
        ['/tarvo', true, '/data']
    ];
    cases.forEach(function (c) {
        assertEqual(System.controlService('SERVICE_INSTALL', config({ commandLine: '"' + c[0] + '" -service run' })), true);
        var text = File.get(unitFile('ups-test'));
        assertEqual(text.indexOf('\nPrivateTmp=yes\n') >= 0, c[1], c[0]);
        assertTrue(text.indexOf('\nReadWritePaths=-"' + c[2] + '"\n') >= 0, c[0] + ': ' + text);
    });
});

test('SERVICE_INSTALL refuses what cannot be a unit and writes nothing', function () {
    var cases = [
        [{ noCommandLine: true }, undefined],
        [{ serviceName: '../escape' }, false],
        [{ serviceName: 'a/b' }, false],
        [{ serviceName: '' }, false],
        [{ commandLine: 'tarvo -service run' }, false],
        [{ commandLine: '"/opt/x/tarvo" -service run\nExecStartPost=/bin/evil' }, false],
        [{ description: 'line\n[Service]' }, false],
        [{ description: 'joined\\' }, false],
        [{ serviceStartName: 'root\nUser=x' }, false],
        [{ serviceStartName: '-x' }, false]
    ];
    for (var i = 0; i < cases.length; i++) {
        var service = config(merge({ serviceName: 'refused' }, cases[i][0]));
        if (service.noCommandLine) delete service.commandLine;
        assertEqual(System.controlService('SERVICE_INSTALL', service), cases[i][1], 'case ' + i);
    }
    assertTrue(!File.exist(unitFile('refused')) && !File.exist(WORK + '/escape.service'), 'nothing written');
});

test('SERVICE_STOP of a missing service is true at once; START and UNINSTALL of it are false', function () {
    var started = new Date().getTime();
    assertEqual(System.controlService('SERVICE_STOP', config({ serviceName: 'no-such' })), true);
    assertEqual(System.controlService('SERVICE_STOP', config({ serviceName: '../bad' })), true);
    // Far within the 30 s of polling a known unit would get.
    assertTrue(new Date().getTime() - started < 10000, 'at once');
    assertEqual(System.controlService('SERVICE_START', config({ serviceName: 'no-such' })), false);
    assertEqual(System.controlService('SERVICE_UNINSTALL', config({ serviceName: 'no-such' })), false);
});

test('SERVICE_UNINSTALL removes the unit and disables it', function () {
    assertEqual(System.controlService('SERVICE_INSTALL', config({ serviceName: 'removed' })), true);
    assertEqual(System.controlService('SERVICE_UNINSTALL', config({ serviceName: 'removed' })), true);
    assertTrue(!File.exist(unitFile('removed')), 'unit removed');
    assertTrue(!File.exist(managerRecord('removed', 'enabled')), 'disabled');
    assertEqual(System.controlService('SERVICE_UNINSTALL', config({ serviceName: 'removed' })), false, 'second time');
});

test('SERVICE_ commands fail when no manager can be reached', function () {
    var unreachable = function (e) { return e.message == 'Unable to open Service Control Manager'; };
    var commands = ['SERVICE_INSTALL', 'SERVICE_UNINSTALL', 'SERVICE_START', 'SERVICE_STOP'];
    try {
        System.setEnv('FAKE_SYSTEMCTL_OFFLINE', '1');
        for (var i = 0; i < commands.length; i++)
            assertThrows(function () { System.controlService(commands[i], config()); }, unreachable, commands[i]);
        System.setEnv('FAKE_SYSTEMCTL_OFFLINE', '');
        System.setEnv('TARVO_SYSTEMCTL', WORK + '/no-such-systemctl');
        assertThrows(function () { System.controlService('SERVICE_STOP', config()); }, unreachable, 'no program');
        assertEqual(System.controlService('SERVICE_INSTALL', { serviceName: 'ups-test' }), undefined,
            'without a command line nothing is asked of the manager');
    } finally {
        System.setEnv('FAKE_SYSTEMCTL_OFFLINE', '');
        System.setEnv('TARVO_SYSTEMCTL', FAKE_MANAGER);
    }
});
