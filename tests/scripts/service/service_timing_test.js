include('tests/foundation.js');

// Services the stand-in manager runs for real: their start and stop are
// timed. NOTIFY_SOCKET is set for this process as a manager would set it.
var WORK = File.getCurrentWorkingDir();
var UNITS = WORK + '/service_units';
var FIXTURE = WORK + '/tests/service/notify_service.py';
File.createPath(UNITS);
System.setEnv('TARVO_UNIT_DIR', UNITS);
System.setEnv('TARVO_SYSTEMCTL', WORK + '/tests/service/fake_systemctl.py');

function installed(name, args) {
    var service = { serviceName: name, commandLine: '"' + FIXTURE + '" ' + args, manualStart: 1, onErrorRestartDelay: -1 };
    assertEqual(System.controlService('SERVICE_INSTALL', service), true, 'install ' + name);
    return service;
}

function timed(command, service) {
    var started = new Date().getTime();
    var result = System.controlService(command, service);
    return { result: result, seconds: (new Date().getTime() - started) / 1000 };
}

test('SERVICE_STOP of a service that takes 2 s to stop is true after about 2 s', function () {
    var service = installed('slow-stop', 'slow-stop 2');
    assertEqual(timed('SERVICE_START', service).result, true, 'started');
    var stop = timed('SERVICE_STOP', service);
    assertEqual(stop.result, true, 'stopped');
    assertTrue(stop.seconds >= 1.9 && stop.seconds < 4, 'stop took ' + stop.seconds + ' s');
});

test('SERVICE_START of a service that dies at start is false after 30 s', function () {
    var start = timed('SERVICE_START', installed('dies', 'die'));
    assertEqual(start.result, false, 'started');
    assertTrue(start.seconds >= 29.5 && start.seconds < 32, 'start took ' + start.seconds + ' s');
});

test('the manager socket is not handed on to children', function () {
    var environment = System.exec('/usr/bin/env', undefined, 1).stdout;
    assertTrue(environment.indexOf('NOTIFY_SOCKET') < 0, 'a child sees NOTIFY_SOCKET');
    assertEqual(envp.NOTIFY_SOCKET, undefined, 'envp');
});
