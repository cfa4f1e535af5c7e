include('tests/foundation.js');
include('tests/ui/ui_helpers.js');
include('scripts/libs/core/system.js');

// The agent as the systray sees it: canned answers to its requests.
var FakeAgent = { answers: [], requests: [] };
function HttpClient(options) {
    this.options = options;
}
HttpClient.prototype.post = function (url, body) {
    FakeAgent.requests.push({ options: this.options, url: url, body: body });
    return FakeAgent.answers.length ? FakeAgent.answers.shift() : { status: '503' };
};
function protectionAnswer(state) {
    return { status: '200', data: JSON.stringify({ protection: { state: state } }) };
}

// What the systray starts and controls, recorded instead of done.
var started = [];
System.open = function (file, params, verb) { started.push([file, params, verb].join(' ')); return true; };
System.controlService = function (command, config) { started.push(command + ' ' + config.serviceName); return true; };

include('scripts/modules/systray.js');
Systray.init();
Widget.build(Systray.systrayFrame);
var frame = Systray.systrayFrame;
var product = Settings.get('product');

// One status round and the next refresh; the tray lines they logged.
function statusRound(answer) {
    FakeAgent.answers.push(answer);
    Systray.readStatus();
    UiTest.newLog();
    if (Systray.doUpdate) Systray.update();
    return UiTest.linesStarting(UiTest.newLog(), 'tray ');
}

function pump(count) {
    for (var i = 0; i < count; i++) Widget.eventLoop();
}

test('the request: protection data set at level 3, loopback, time-out plus 10 s', function () {
    statusRound(protectionAnswer({ onBattery: 0 }));
    var request = FakeAgent.requests[0];
    assertEqual(request.url, 'api/request');
    assertEqual(JSON.stringify(JSON.decode(request.body)), '{"cmd":"get","dataSet":"protection","level":3}');
    assertEqual(request.options.host, 'localhost');
    assertEqual(request.options.port, 4679);
    assertEqual(request.options.timeout, 30);
});

test('state precedence and the icon by capacity', function () {
    var cases = [
        [{ onBattery: 1, lowBattery: 1, comLost: 1 }, 'alarm_unknown', '/Alarm/System.CommunicationLost/1'],
        // The last values read before the unit went out of reach.
        [{ ready: 0, onBattery: 0 }, 'alarm_unknown', '/Alarm/System.CommunicationLost/1'],
        [{ ready: 0, onBattery: 1, lowBattery: 1, remainingCapacity: 80 }, 'alarm_unknown', '/Alarm/System.CommunicationLost/1'],
        [{ ready: 1, onBattery: 0 }, 'status_acpresent', '/Status/RunningStatusOnUtility'],
        [{ ready: '0', onBattery: 0 }, 'status_acpresent', '/Status/RunningStatusOnUtility'],
        [{ onBattery: 0 }, 'status_acpresent', '/Status/RunningStatusOnUtility'],
        [{}, 'alarm_unknown', null],
        [{ onBattery: '1' }, 'alarm_unknown', null],
        [{ onBattery: 1, remainingCapacity: 57 }, 'status_onbat-060', '/Status/RunningStatusOnBattery'],
        [{ onBattery: 1, remainingCapacity: 9 }, 'status_onbat-000', '/Status/RunningStatusOnBattery'],
        [{ onBattery: 1, remainingCapacity: 10 }, 'status_onbat-020', '/Status/RunningStatusOnBattery'],
        [{ onBattery: 1, remainingCapacity: 90 }, 'status_onbat-100', '/Status/RunningStatusOnBattery'],
        [{ onBattery: 1, lowBattery: 1, remainingCapacity: 80 }, 'status_onbat-020',
            '/Alarm/UPS.PowerSummary.PresentStatus.BelowRemainingCapacityLimit/1'],
        [{ onBattery: 0, upsOverload: 1, outputOff: 1 }, 'alarm_unreachable', '/Alarm/UPS.PowerSummary.PresentStatus.Good/0']
    ];
    cases.forEach(function (c) {
        statusRound(protectionAnswer(c[0]));
        assertEqual(Systray.systrayStatusIcon, c[1], JSON.stringify(c[0]));
        assertEqual(Systray.runningStatus, c[2] ? L(c[2], product) : product.fullName, JSON.stringify(c[0]) + ' tip');
    });
});

test('icon, tip and balloon change together, only when the balloon text changes', function () {
    var lines = statusRound(protectionAnswer({ onBattery: 1, remainingCapacity: 40, x: 1 }));
    var icon = Widget.iconList['scripts/config/systray/status_onbat-040-b.png'];
    assertTrue(icon && icon.hIcon > 0, 'the light-theme set: dark drawings');
    assertEqual(lines.length, 1);
    assertTrue(lines[0].indexOf(' icon=' + icon.hIcon + " tip='On battery' balloon='On battery' title='" + product.fullName + "'") > 0, lines[0]);
    assertEqual(statusRound(protectionAnswer({ onBattery: 1, remainingCapacity: 40, x: 1 })).length, 0, 'the same answer again');
    assertEqual(Systray.doUpdate, false, 'an unchanged answer asks for no refresh');
    assertEqual(statusRound(protectionAnswer({ onBattery: 1, remainingCapacity: 41, x: 1 })).length, 0, 'the same balloon text');
});

test('the countdown balloons from 300 s in steps of 10 s', function () {
    statusRound(protectionAnswer({ onBattery: 0 }));
    Systray.lastNotificationDate = undefined;
    var balloons = [];
    for (var delay = 300; delay >= 0; delay -= 10) {
        var lines = statusRound(protectionAnswer({ onBattery: 1, remainingCapacity: 50, shutdownDelay: delay }));
        if (lines.length) balloons.push(/balloon='([^']*)'/.exec(lines[0])[1]);
    }
    var expected = [300, 240, 180, 150, 120, 90, 60, 50, 40, 30, 20, 10].map(function (d) {
        return L('/Alarm/Local.RunTimeToShutdown', { time: I18n.getTime(d) });
    }).concat([L('/Alarm/Local.RunTimeToShutdown/0')]);
    assertEqual(balloons.join('|'), expected.join('|'));
    statusRound(protectionAnswer({ onBattery: 0 }));
    var later = statusRound(protectionAnswer({ onBattery: 1, remainingCapacity: 50, shutdownDelay: 250 }));
    assertEqual(Systray.notificationMessage, L('/Status/RunningStatusOnUtility', product),
        'a later countdown has no notice at its start unless on its period');
    assertEqual(later.length, 1, 'the icon and the tip follow the state');
    assertTrue(later[0].indexOf(" tip='On battery'") > 0 && later[0].indexOf(' balloon=') < 0, later[0]);
});

test('the unit out of reach during a countdown: icon and tip at once, the balloon on the next notice', function () {
    statusRound(protectionAnswer({ onBattery: 0 }));
    Systray.lastNotificationDate = undefined;
    statusRound(protectionAnswer({ ready: 1, onBattery: 1, remainingCapacity: 50, shutdownDelay: 300 }));
    var lost = statusRound(protectionAnswer({ ready: 0, onBattery: 1, remainingCapacity: 50, shutdownDelay: 290 }));
    var icon = Widget.iconList['scripts/config/systray/alarm_unknown-b.png'];
    assertEqual(lost.length, 1);
    assertTrue(lost[0].indexOf(' icon=' + icon.hIcon + " tip='" + L('/Alarm/System.CommunicationLost/1', product) + "'") > 0 &&
        lost[0].indexOf(' balloon=') < 0, lost[0]);
    assertEqual(statusRound(protectionAnswer({ ready: 0, onBattery: 1, remainingCapacity: 50, shutdownDelay: 280 })).length, 0,
        'nothing new to show');
    var notice = statusRound(protectionAnswer({ ready: 0, onBattery: 1, remainingCapacity: 50, shutdownDelay: 240 }));
    assertTrue(notice.length == 1 && notice[0].indexOf("balloon='" + L('/Alarm/Local.RunTimeToShutdown', { time: I18n.getTime(240) })) > 0,
        notice.join('|'));
});

test('an unreachable agent is shown once, then the next answer in full', function () {
    statusRound(protectionAnswer({ onBattery: 0, y: 2 }));
    var first = statusRound({ status: '503' });
    assertEqual(first.length, 1);
    assertTrue(first[0].indexOf("balloon='" + L('/Systray/ServerUnreachable', product) + "'") > 0, first[0]);
    assertTrue(first[0].indexOf(" tip='" + product.fullName + "'") > 0);
    assertEqual(Systray.serverUnreachable, true);
    assertEqual(statusRound({ status: '200', data: '' }).length, 0, 'an empty body is unreachable too, shown once');
    assertEqual(statusRound(protectionAnswer({ onBattery: 0, y: 2 })).length, 1, 'the same state as before is processed again');
    assertEqual(Systray.serverUnreachable, false);
});

test('the theme: GTK dark preference selects the pale icons', function () {
    var saved = envp.GTK_THEME, savedConfig = envp.XDG_CONFIG_HOME;
    var folder = File.getCurrentWorkingDir() + '/gtk-config';
    File.createPath(folder + '/gtk-3.0');
    try {
        envp.GTK_THEME = 'Adwaita:dark';
        assertEqual(Systray.prefersDarkTheme(), true);
        delete envp.GTK_THEME;
        envp.XDG_CONFIG_HOME = folder;
        var cases = [['[Settings]\ngtk-application-prefer-dark-theme=1\n', true], ['[Settings]\ngtk-theme-name=Adwaita-dark\n', true],
            ['[Settings]\ngtk-theme-name=Adwaita\ngtk-application-prefer-dark-theme=false\n', false], ['', false]];
        cases.forEach(function (c) {
            File.put(folder + '/gtk-3.0/settings.ini', c[0]);
            assertEqual(Systray.prefersDarkTheme(), c[1], c[0]);
        });
        File.put(folder + '/gtk-3.0/settings.ini', '[Settings]\ngtk-application-prefer-dark-theme=1\n');
        statusRound(protectionAnswer({ onBattery: 1, remainingCapacity: 100 }));
        assertEqual(frame.icon, 'scripts/config/systray/status_onbat-100-w.png');
    } finally {
        if (saved === undefined) delete envp.GTK_THEME; else envp.GTK_THEME = saved;
        if (savedConfig === undefined) delete envp.XDG_CONFIG_HOME; else envp.XDG_CONFIG_HOME = savedConfig;
    }
});

test('clicks and the menu: open, start and stop the service', function () {
    UiTest.drain();
    started = [];
    UiTest.control('click ' + frame.hWnd);
    pump(2);
    assertEqual(started.join('|'), argv[0] + ' -open ', 'a left click opens the window');
    UiTest.control('menu 3', 'rclick ' + frame.hWnd);
    pump(2);
    var menu = Widget.cmpList.msgMenu;
    var log = UiTest.newLog();
    assertEqual(UiTest.linesStarting(log, 'menuItem ' + menu.hWnd).join('\n'), [
        'menuItem ' + menu.hWnd + " id=0 '" + L('/Systray/Open') + ' ' + product.name + "' default",
        'menuItem ' + menu.hWnd + ' id=1 separator',
        'menuItem ' + menu.hWnd + " id=2 '" + L('/Install/Start') + ' ' + product.name + "'",
        'menuItem ' + menu.hWnd + " id=3 '" + L('/Install/Stop') + ' ' + product.name + "'"].join('\n'));
    for (var i = 0; i < 5 && started.length < 2; i++) pump(1);
    var name = System.service.getName();
    assertEqual(started[1], System.getAdminRights() ? 'SERVICE_STOP ' + name : argv[0] + ' -service stop runas');
    UiTest.control('balloon ' + frame.hWnd);
    pump(1);
    assertEqual(started[2], argv[0] + ' -open ', 'a click on the balloon opens the window too');
});

test('signal files: watched from the 21st tick, a planted restart script is not run', function () {
    var stopFile = Systray.config.stopCommandFile, restartFile = Systray.config.restartCommandFile;
    var runs = [], realExec = System.exec;
    System.exec = function (command) {
        if (command == restartFile) runs.push(command);
        return realExec.apply(System, arguments);
    };
    try {
        File.put(restartFile, '#!/bin/sh\n');
        realExec('chmod 666 "' + restartFile + '"', undefined, 1);
        File.put(stopFile, '');
        frame.delay = 20;
        Systray.isRunning = true;
        UiTest.drain();
        for (var tick = 1; tick <= 20; tick++) {
            UiTest.control('timer');
            pump(1);
            assertEqual(Systray.isRunning, true, 'tick ' + tick);
        }
        var lines = captureLogs(function () {
            UiTest.control('timer');
            pump(1);
        });
        assertEqual(Systray.isRunning, false, 'the 21st tick obeys the stop file');
        assertEqual(File.status(stopFile), false, 'the stop file is removed');
        assertEqual(runs.length, 0, 'a restart script others can write is never run');
        assertTrue(lines.indexOf("Systray|Ignored '" + restartFile + "': not root's alone") >= 0, lines.join('\n'));
    } finally {
        System.exec = realExec;
        File.remove(restartFile);
    }
});

test('without notification icon: no icon at all, the polling goes on', function () {
    Systray.config.notificationIcon = false;
    var lines = statusRound(protectionAnswer({ onBattery: 1, remainingCapacity: 20, z: 3 }));
    assertEqual(lines.length, 0);
    assertEqual(Systray.systrayStatusIcon, 'status_onbat-020');
    Systray.config.notificationIcon = true;
});
