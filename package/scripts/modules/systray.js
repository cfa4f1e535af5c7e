// The systray process: a tray icon that shows the protection state of the
// agent's power source, with its tip, a balloon on every change (also the
// countdown before a shutdown), a left click that opens the UI window and a
// menu to open it or to start and stop the agent's service. It learns the
// state only from the agent's request API on the loopback address.
var Systray = {
    config: {},
    // Written by the status thread, read by the main thread.
    systrayStatusIcon: undefined,
    runningStatus: undefined,
    notificationMessage: undefined,
    serverUnreachable: false,
    lastUpdate: null,
    lastNotificationDate: undefined,
    doUpdate: false,
    // Main thread only.
    previousNotification: undefined,
    isRunning: false,
    lastGC: 0,
    startTime: 0,
    refusedRestartLogged: false,

    // name -> [label, icon, level]; the level is not used here.
    stateList: {
        'default': [null, 'alarm_unknown', 'info'],
        unreachable: ['/Systray/ServerUnreachable', 'alarm_unreachable', 'unknown'],
        acPresent: ['/Status/RunningStatusOnUtility', 'status_acpresent', 'info'],
        onBattery: ['/Status/RunningStatusOnBattery', 'status_onbat-{0}', 'warning'],
        onBypass: ['/Alarm/UPS.PowerConverter.Input[2].PresentStatus.Used/1', 'alarm_alert', 'warning'],
        batteryFault: ['/Alarm/UPS.PowerSummary.PresentStatus.NeedReplacement/1', 'alarm_alert', 'critical'],
        overload: ['/Alarm/UPS.PowerSummary.PresentStatus.Overload/1', 'alarm_alert', 'critical'],
        outputOff: ['/Alarm/UPS.PowerSummary.PresentStatus.Good/0', 'alarm_unreachable', 'info'],
        internalFailure: ['/Alarm/UPS.PowerSummary.PresentStatus.InternalFailure/1', 'alarm_alert', 'critical'],
        batteryLow: ['/Alarm/UPS.PowerSummary.PresentStatus.BelowRemainingCapacityLimit/1', 'status_onbat-020', 'critical'],
        shutdownImminent: ['/Alarm/UPS.PowerSummary.PresentStatus.ShutdownImminent/1', 'alarm_alert', 'critical'],
        comLost: ['/Alarm/System.CommunicationLost/1', 'alarm_unknown', 'unknown']
    },

    // Later tests override earlier ones: [state value, the value it must have, state name].
    // The protection is not ready when its power source sends no data: the
    // other values are the last ones read, and the unit is out of reach.
    precedence: [
        ['onBattery', 0, 'acPresent'], ['onBattery', 1, 'onBattery'], ['onAutomaticBypass', 1, 'onBypass'],
        ['batteryFault', 1, 'batteryFault'], ['upsOverload', 1, 'overload'], ['outputOff', 1, 'outputOff'],
        ['upsFault', 1, 'internalFailure'], ['lowBattery', 1, 'batteryLow'], ['shutdownImminent', 1, 'shutdownImminent'],
        ['comLost', 1, 'comLost'], ['ready', 0, 'comLost']
    ],

    run: function () {
        Systray.startTime = Date.now();
        Systray.init();
        $log('Systray', 'Create systray frame');
        if (Systray.widgets) Widget.build(Systray.systrayFrame);
        System.createThread('Systray.getStatus()');
        Systray.isRunning = true;
        Systray.lastGC = Date.now();
        while (Systray.isRunning) {
            if (Systray.widgets) {
                Widget.eventLoop();
            } else {
                System.sleep(1000);
                Systray.tick();
            }
            var now = Date.now();
            if (now - Systray.lastGC > 60000) {
                System.gc();
                Systray.lastGC = now;
            }
        }
        $log('Systray', 'Close...');
        if (Systray.widgets) {
            Systray.systrayFrame.command = 'delete';
            Widget.setSystray(Systray.systrayFrame);
        }
        System.sleep(1000);
    },

    init: function () {
        include('scripts/libs/base_libraries.js');
        if (typeof HttpClient == 'undefined') include('scripts/libs/http_client.js');
        Modules.loadSettings(TaskScheduler);
        Settings.start();
        I18n.fromSettings(Settings);
        var folder = File.pathInfo(String(argv[0])).dir || '.';
        Systray.config = {
            notificationIcon: Settings.get('systray/notificationIcon', true),
            reqTimeout: Settings.get('systray/reqTimeout', 20),
            port: Settings.get('httpServers/http/port', 4679),
            restartCommandFile: folder + '/restart_systray.sh',
            stopCommandFile: folder + '/stop_systray'
        };
        include('scripts/libs/core/widget.js');
        Systray.defineFrame();
        // Without GTK or a display the process still polls and obeys its signal files.
        Systray.widgets = Widget.init();
        if (!Systray.widgets) $log('Systray', 'No desktop interface: the tray icon is not shown');
    },

    defineFrame: function () {
        var product = Settings.get('product');
        function item(label, action, isDefault) {
            return { text: L(label) + ' ' + product.name, action: action, defaultItem: isDefault ? 1 : 0 };
        }
        Systray.systrayFrame = {
            id: 'msgSystray',
            type: 'Systray',
            timer: 1000,
            // Ticks before the signal files are watched.
            delay: 20,
            msgUTitle: Codecs.Utf8.decode(product.fullName),
            msgTimeout: 0,
            onClick: function () {
                Systray.doUpdate = true;
                this.launch('Open');
            },
            onRClick: function () {
                Systray.doUpdate = true;
                Widget.build(Systray.menu(), this);
            },
            onCommand: function (event) {
                var chosen = (Widget.cmpList.msgMenu.items || [])[event.id];
                if (chosen && chosen.action) Widget.cmpList.msgSystray.launch(chosen.action);
            },
            onTimer: function () {
                Systray.tick();
            },
            launch: function (action) {
                Systray.launch(action);
            }
        };
        // A new menu for every right click: its items live only inside it.
        Systray.menu = function () {
            return {
                id: 'msgMenu',
                type: 'PopupMenu',
                items: [item('/Systray/Open', 'Open', true), { text: '-' }, item('/Install/Start', 'StartService'),
                    item('/Install/Stop', 'StopService')]
            };
        };
    },

    // Once a second on the main thread: the refresh, then the signal files.
    tick: function () {
        var frame = Systray.systrayFrame;
        if (Systray.doUpdate) Systray.update();
        if (frame.delay > 0) {
            frame.delay--;
            return;
        }
        if (File.writtenSince(Systray.config.restartCommandFile, Systray.startTime)) {
            // The installer's own file only: anyone else could plant a script here.
            if (System.isProtectedFile(Systray.config.restartCommandFile)) {
                $log('Systray', 'Restart order detected...');
                System.exec(System.quoteArgument(Systray.config.restartCommandFile), undefined, false);
                Systray.isRunning = false;
                return;
            }
            if (!Systray.refusedRestartLogged)
                $log('Systray', "Ignored '{file}': not root's alone", { file: Systray.config.restartCommandFile });
            Systray.refusedRestartLogged = true;
        }
        if (File.writtenSince(Systray.config.stopCommandFile, Systray.startTime)) {
            $log('Systray', 'Stop order detected...');
            System.sleep(1000);
            File.remove(Systray.config.stopCommandFile);
            Systray.isRunning = false;
        }
    },

    launch: function (action) {
        $log('+Systray', 'Systray menu action: {action}', { action: action });
        if (action == 'Open') return Systray.popup();
        var service = { serviceName: System.service.getName() };
        var starting = action == 'StartService';
        if (!starting && action != 'StopService') return;
        if (System.getAdminRights()) {
            $log('Systray', (starting ? 'Start' : 'Stop') + " service '{serviceDescription}'",
                { serviceDescription: Settings.get('product/fullName') });
            System.controlService(starting ? 'SERVICE_START' : 'SERVICE_STOP', service);
        } else {
            System.open(argv[0], '-service ' + (starting ? 'start' : 'stop'), 'runas');
        }
    },

    popup: function () {
        $log('Systray', "Open display: '{0}' -open", [argv[0]]);
        System.open(argv[0], '-open');
    },

    // GTK's dark preference: GTK_THEME, else the user's GTK 3 settings file.
    prefersDarkTheme: function () {
        var env = typeof envp != 'undefined' ? envp : {};
        if (env.GTK_THEME) return /[-:]dark$/i.test(env.GTK_THEME);
        var folder = env.XDG_CONFIG_HOME || (env.HOME ? env.HOME + '/.config' : '');
        var settings = folder ? File.get(folder + '/gtk-3.0/settings.ini') || '' : '';
        var prefer = /^\s*gtk-application-prefer-dark-theme\s*=\s*(\S+)/m.exec(settings);
        if (prefer && (prefer[1] == '1' || prefer[1].toLowerCase() == 'true')) return true;
        var theme = /^\s*gtk-theme-name\s*=\s*(\S+)/m.exec(settings);
        return !!theme && /-dark$/i.test(theme[1]);
    },

    // A balloon for each new text; the icon and the tip follow the state
    // also while a countdown's balloon stays the same.
    update: function () {
        Systray.doUpdate = false;
        var frame = Systray.systrayFrame;
        if (!Systray.config.notificationIcon || !Systray.systrayStatusIcon || !Systray.notificationMessage) return;
        // Pale drawings on a dark panel, dark drawings on a light one.
        var icon = S('scripts/config/systray/{0}-{1}.png', Systray.systrayStatusIcon, Systray.prefersDarkTheme() ? 'w' : 'b');
        var balloon = Systray.notificationMessage != Systray.previousNotification;
        if (!balloon && icon == frame.icon && Systray.runningStatus == frame.text) return;
        Systray.previousNotification = Systray.notificationMessage;
        if (balloon) frame.msgUText = Codecs.Utf8.decode(Systray.notificationMessage);
        else delete frame.msgUText;
        frame.icon = icon;
        if (Systray.widgets) Widget.setIcon(frame);
        frame.text = Systray.runningStatus;
        if (frame.text && Systray.widgets) Widget.setText(frame);
        $log('Systray', "Set systray status: '{icon}' / '{text}' / '{balloon}'",
            { icon: icon, text: frame.text, balloon: balloon ? frame.msgUText : '' });
        if (Systray.widgets) Widget.setSystray(frame);
    },

    getStatus: function () {
        System.sleep(20000);
        $log('Systray', 'Start status monitoring...');
        for (;;) {
            Systray.readStatus();
            System.sleep(Systray.serverUnreachable ? 5000 : 1000);
        }
    },

    request: function () {
        var client = new HttpClient({ host: 'localhost', port: Systray.config.port, timeout: Systray.config.reqTimeout + 10 });
        return client.post('api/request', dump({ cmd: 'get', dataSet: 'protection', level: 3 }));
    },

    // One round of the status thread.
    readStatus: function () {
        var product = Settings.get('product');
        try {
            var answer = Systray.request();
            if (answer.status != '200' || !answer.data) throw new Error('Server Unreachable');
            Systray.serverUnreachable = false;
            var digest = Codecs.SHA256.encode(answer.data);
            if (digest == Systray.lastUpdate) return;
            Systray.lastUpdate = digest;
            var answerData = JSON.decode(answer.data);
            $log('+Systray', 'Receive answerData: {answerData:3}', { answerData: answerData });
            var state = getProperty(answerData, 'protection/state');
            if (state) Systray.showState(state, product);
            Systray.doUpdate = true;
        } catch (e) {
            $log('+Systray', 'Error: Systray.serverUnreachable: {e:1}', { e: e });
            Systray.serverUnreachable = true;
            Systray.systrayStatusIcon = 'alarm_unreachable';
            Systray.runningStatus = product.fullName;
            Systray.notificationMessage = L('/Systray/ServerUnreachable', product);
            Systray.lastUpdate = null;
            Systray.doUpdate = true;
        }
    },

    showState: function (state, product) {
        var activeState = 'default';
        Systray.precedence.forEach(function (test) {
            if (state[test[0]] === test[1]) activeState = test[2];
        });
        $log('Systray', "Read state: {state:2} => activeState='{activeState}'", { state: state, activeState: activeState });
        var row = Systray.stateList[activeState];
        var step = String.leftPad(Math.round(state.remainingCapacity / 20) * 20, 3, '0');
        Systray.systrayStatusIcon = S(row[1], step);
        var label = function () { return row[0] ? L(row[0], product) : product.fullName; };
        Systray.runningStatus = label();
        var delay = state.shutdownDelay;
        if (delay > 0) {
            var period = delay <= 60 ? 10 : delay <= 180 ? 30 : 60;
            if (Systray.lastNotificationDate === undefined || delay % period === 0) {
                Systray.notificationMessage = L('/Alarm/Local.RunTimeToShutdown', { time: I18n.getTime(delay) });
                Systray.lastNotificationDate = Math.floor(Date.now() / 1000);
            }
        } else if (delay === 0) {
            Systray.notificationMessage = L('/Alarm/Local.RunTimeToShutdown/0');
        } else {
            Systray.notificationMessage = label();
        }
    }
};
