// The agent: brings up the application modules in a fixed order, then runs
// the due scheduler tasks for ever. stop() stops every module and exits.
var GC_PERIOD = 300000;
var DEVELOPER_MODULES = { TestUI: '../tools/test/test_ui.js', Simulator: '../tools/simulator/simulator.js' };

// Served by the agent: the web UI and the request API, on a pool thread.
var HttpServerModule = {
    httpServer: null,

    init: function () {
        include('scripts/libs/http_server.js');
    },

    start: function () {
        this.httpServer = new HttpServer({
            name: 'HttpServer',
            alias: 'ui',
            defaultPage: Settings.get('httpServers/http/defaultPage', 'index.html'),
            mode: Settings.get('httpServers/http/mode', 'tcp'),
            cert: Settings.get('httpServers/http/cert', 'data/server.pem'),
            key: Settings.get('httpServers/http/key', 'data/server.key'),
            fromAddress: Settings.get('httpServers/http/fromAddress'),
            port: Settings.get('httpServers/http/port', 4679),
            // Its one POST item is the request API, whose largest command
            // is a settings write of 64 KiB.
            bodyLimit: 69632,
            accessList: { '/api/request': { script: 'scripts/ws/request.js', method: 'POST' } }
        });
        var server = this.httpServer;
        ThreadPool.run(function () { server.run(); });
    },

    stop: function () {
        if (this.httpServer) this.httpServer.stop();
    }
};

function startFileLogger() {
    include('scripts/libs/core/usb.js');
    Logger.setLogger({
        id: 'LogFile',
        type: 'FILE',
        filePath: Settings.get('logs/path', '{appPath}/data/logs/tarvo.log'),
        maxSize: Settings.get('logs/maxSize', 1048576),
        backupCount: Settings.get('logs/backupCount', 3),
        // The group the UPS devices are given to reads the logs too.
        group: USB.group,
        format: '{date}|{module}|{message}'
    });
    Store.watch('Logger.getLogModules', 'settings/config/logs/modules', function () {
        Logger.setModules(Settings.get('logs/modules', ''));
    });
}

function installControlHandler() {
    if (System.service && System.service.runAsService) return;
    System.control = function (msg) {
        if (msg != 'CONTROL_STOP' && msg != 'SIGINT' && msg != 'SIGQUIT' && msg != 'SIGTERM') return;
        $log('Stop', "Ending program with message: '{msg}'", { msg: msg });
        stop();
    };
}

function logNetwork() {
    var hostName = Socket.getHostName();
    var infos = Socket.getHostInfos(hostName) || {};
    $log('Start', "Network configuration: '{hostName}' [{ipAddress}]", { hostName: hostName, ipAddress: infos.ip });
}

function startLabels() {
    var localization = I18n.fromSettings(Settings);
    Settings.set('i18n/localization', localization.code);

    function labelsUpdate(code) {
        $log('I18n', "labelsUpdate: Localization language for '{language}'", { language: code || localization.code });
        localization.load(code);
        $log('I18n', "labelsUpdate: Localization language for '{language}'", { language: localization.code });
        Store.set('i18n', localization.labels);
        if (global.Acquisition) Acquisition.setEvent('labels', localization.labels);
    }

    function watchLabelsFile() {
        if (!startup.devMode) return;
        File.watch(localization.labelsFile, function () {
            labelsUpdate();
            $log('I18n', "Dev Mode => Labels reloaded from file: '{labelsFile}'", localization);
        });
    }

    labelsUpdate(localization.code);
    watchLabelsFile();
    Settings.watch('Language Update', 'i18n/localization', function (path, newValue) {
        if (newValue === undefined || newValue == localization.code) return;
        $log('I18n', "New selected language: '{newValue}'", { newValue: newValue });
        labelsUpdate(newValue);
        watchLabelsFile();
        $log('I18n', "New selected language  => Labels reloaded from file: '{labelsFile}'", localization);
    });
}

// Developer scripts on disk run inside the agent only where no one but
// root can have put them.
function loadDeveloperModules() {
    for (var name in DEVELOPER_MODULES) {
        var path = DEVELOPER_MODULES[name];
        if (!File.status(path)) continue;
        if (!System.isProtectedFile(path)) {
            $log('Start', "Error: '{path}' is not protected from other users: not loaded", { path: path });
            continue;
        }
        Modules.load(name, path);
    }
}

function run() {
    include('scripts/libs/base_libraries.js');

    Modules.loadSettings(TaskScheduler);
    Settings.start();
    startFileLogger();
    Settings.reportFileProblems();

    $log('Start', 'Run {fullName} v{version}.{build}', Settings.get('product'));
    $log('Start', 'Operating System: {os}', System);
    installControlHandler();
    logNetwork();

    Modules.set('HttpServer', HttpServerModule);
    HttpServerModule.start();
    startLabels();
    Store.set('about/license', File.get('scripts/config/res/qzv-license.txt'));

    Modules.load('Acquisition', 'scripts/modules/acquisition.js');
    Modules.load('Protection', 'scripts/modules/protection.js');
    Modules.load('Device', 'scripts/modules/device.js');
    Modules.export('Acquisition');
    Modules.export('Protection');
    Modules.export('Device');
    loadDeveloperModules();
    if (global.Acquisition) {
        File.eval('scripts/modules/settings_events.js').start(function (src, data) { Acquisition.setEvent(src, data); });
        Acquisition.start();
    }

    var lastCollection = 0;
    for (;;) {
        // One failing pass is logged; the agent goes on protecting.
        try {
            var now = Date.now();
            if (now - lastCollection > GC_PERIOD) {
                lastCollection = now;
                System.gc();
            }
            TaskScheduler.runTaskList();
        } catch (e) {
            $log('Run', "Error in the run loop: '{message}'\nFile: {fileName}:{lineNumber}\nCall Stack:\n{stack}", e);
        }
        TaskScheduler.waitForDue();
    }
}

function stop() {
    $log('Stop', '===> Stopping Application...', {});
    Modules.stopAll();
    System.exit(0);
}
