// The power-device driver's command handler: it programs the UPS's own
// shut-off (and restart) of the computer's load segment, restarts an outlet
// group when the mains comes back, and writes lists of device objects.
// A part of hid_pdc.js (see attachPart).
(function (driver) {
    var methods = {};
    var SUMMARY = 'UPS.PowerSummary.';
    // Seconds between the shut-off and the restart of the output.
    var RESTART_MARGIN = 10;
    var RESTART_CHECK_INTERVAL = 5000;

    function outlet(n) {
        return 'UPS.OutletSystem.Outlet[' + n + '].';
    }

    // A number, or a text that holds one; anything else (a blank text, null)
    // is no number rather than 0.
    function numberOf(value) {
        if (typeof value == 'number') return value;
        return typeof value == 'string' && /\S/.test(value) ? Number(value) : NaN;
    }

    function restartTaskName(n) {
        return S('HidPdc.restartOutlet[{0}]', n);
    }

    function hasObject(device, path) {
        var layer = device.hidLayer;
        if (layer.maxReportLength === undefined) layer.initObjectList();
        return !!device.objectList && hasOwn(device.objectList, path);
    }

    // An object the device lacks is skipped. A write whose read-back is not
    // the value asked for did not take, and is logged as such.
    function write(device, path, value) {
        if (!hasObject(device, path)) return;
        var ret = driver.set(device, path, value);
        if (typeof ret != 'number' || ret != value)
            $log('HidPdc', "Error: Setting '{path}' = {value:1} failed on device '{device.uid}': read back {ret:1}",
                { path: path, value: value, 'device.uid': device.uid, ret: ret });
    }

    // With a reboot delay the UPS turns the output off and on by itself.
    function shutOffMain(device, duration, autoRestart) {
        if (autoRestart && hasObject(device, SUMMARY + 'DelayBeforeReboot')) {
            write(device, SUMMARY + 'DelayBeforeReboot', duration);
            return;
        }
        write(device, SUMMARY + 'DelayBeforeShutdown', duration);
        if (autoRestart) write(device, SUMMARY + 'DelayBeforeStartup', duration + RESTART_MARGIN);
    }

    function shutOffOutlet(device, n, duration) {
        var prefix = outlet(n);
        // Without a StartupTimer the outlet restarts at once when the condition holds.
        var timer = device.hidLayer.get(prefix + 'StartupTimer');
        var restartDelay = typeof timer == 'number' ? timer : 0;
        write(device, hasObject(device, prefix + 'DelayBeforeReboot') ? prefix + 'DelayBeforeReboot' : prefix + 'DelayBeforeShutdown', duration);
        TaskScheduler.addTask({
            name: restartTaskName(n), scope: driver, action: restartOutlet, args: [device, n, restartDelay],
            delay: (duration + RESTART_MARGIN) * 1000, interval: RESTART_CHECK_INTERVAL
        });
    }

    // The outlet comes back once its own countdown is over and the mains is
    // back, unless the whole UPS is counting down to its own shut-off.
    function restartOutlet(device, n, restartDelay) {
        var layer = device.hidLayer, prefix = outlet(n);
        if (!layer) return;
        layer.startSession();
        var mainDelay = layer.get(SUMMARY + 'DelayBeforeShutdown');
        var acPresent = layer.get(SUMMARY + 'PresentStatus.ACPresent');
        var outletDelay = layer.get(prefix + 'DelayBeforeShutdown');
        if (mainDelay !== -1) return;
        $log('HidPdc', 'Check restart condition acPresent = {acPresent} / outletDelayBeforeShutdown = {outletDelayBeforeShutdown}',
            { acPresent: acPresent, outletDelayBeforeShutdown: outletDelay });
        if (acPresent !== 1 || outletDelay !== -1) return;
        write(device, prefix + 'DelayBeforeStartup', restartDelay);
        TaskScheduler.removeTask(restartTaskName(n));
    }

    // Settings may hold texts: both numbers are converted before any
    // arithmetic, and a command without a usable segment or duration writes
    // nothing rather than a delay of 0.
    function shutoffControl(device, command) {
        var config = command.config || {};
        var n = numberOf(config.loadSegment), duration = numberOf(config.shutdownDuration);
        // A reason such as mainDelayBeforeShutdown: someone else's shut-off
        // countdown runs in the UPS, and no restart is added to it.
        var autoRestart = !/.DelayBeforeShutdown$/.test(String(command.reason));
        $log('HidPdc', 'Shutoff control for load segment #{config.loadSegment} - autoRestart = {autoRestart}',
            { 'config.loadSegment': config.loadSegment, autoRestart: autoRestart });
        if (!(n >= 1 && n % 1 === 0) || !(duration >= 0 && isFinite(duration))) {
            $log('HidPdc', 'Error: Shutoff control not sent: load segment {loadSegment:1}, shutdown duration {shutdownDuration:1}',
                { loadSegment: config.loadSegment, shutdownDuration: config.shutdownDuration });
            return;
        }
        device.hidLayer.startSession();
        if (n == 1) shutOffMain(device, duration, autoRestart);
        else shutOffOutlet(device, n, duration);
    }

    // list: device object paths to the values to write, in order.
    function setObjects(device, command) {
        device.hidLayer.startSession();
        if (command.list) {
            for (var path in command.list) if (hasOwn(command.list, path)) write(device, path, command.list[path]);
        } else if (command.path !== undefined && command.value !== undefined) {
            write(device, command.path, command.value);
        }
    }

    // sendCommand(device record, command object): "shutoffControl" or "set".
    methods.sendCommand = function (device, command) {
        $log('HidPdc', "Send command to device '{device.uid}': {command:2}", { 'device.uid': device.uid, command: command });
        if (!device.hidLayer) {
            $log('HidPdc', 'Error: Unable to send command: {command:2} -> HidLayer is not defined', { command: command });
            return;
        }
        command = command || {};
        if (command.action == 'shutoffControl') shutoffControl(device, command);
        else if (command.action == 'set') setObjects(device, command);
        else $log('HidPdc', "Error: Unknown command '{action}' for device '{device.uid}'", { action: command.action, 'device.uid': device.uid });
    };
    return methods;
})
