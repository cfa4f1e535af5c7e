// The application's entry: loads the script foundation, learns whether
// developer mode is on and runs the role that the command line names.
include('scripts/libs/utils.js');
include('scripts/libs/logger.js');
include('scripts/libs/core/system.js');
include('scripts/libs/core/file.js');

function startup() {
    // The SHA-256 of the developer key, set by a developer build; empty in
    // every other build, which turns developer mode off.
    var DEV_MODE_DIGEST = '';
    var TOOLS = '../tools/';
    var DEV_MODE_FILE = TOOLS + 'dev_mode';
    var PRODUCTS_FILE = TOOLS + 'packages/products.json';
    var CONFIG_FILE = 'data/config.json';
    var EXCEPTION_FORMAT = "Exception: '{message}'\nFile: {fileName}:{lineNumber}\nCall Stack:\n{stack}";

    // The key file counts only where no one but root can have put it.
    function isDevMode() {
        if (!DEV_MODE_DIGEST || !File.status(DEV_MODE_FILE) || !System.isProtectedFile(DEV_MODE_FILE)) return false;
        return Codecs.SHA256.encode(File.get(DEV_MODE_FILE)) === DEV_MODE_DIGEST;
    }

    function exit(ret) {
        $log('Startup', "--- Program exit with code {code} -> '{res}'", { code: ret, res: ret === 0 ? 'OK' : 'ERROR' });
        Logger.stop();
        System.exit(ret);
    }

    function waitKey() {
        System.print('\n\n*** Hit [ENTER] key...');
        System.getchar();
        exit(0);
    }

    function runConsole(func, openConsole) {
        if (openConsole !== undefined && !openConsole) return func();
        System.openConsole();
        try {
            Logger.init();
            Logger.setLogger({ id: 'Console', type: 'CON', format: '{time} | {module} | {message}' });
            func();
        } catch (e) {
            $log('Startup', EXCEPTION_FORMAT, e);
            waitKey();
        }
    }

    function runAsAdmin(func) {
        var adminRight = System.getAdminRights();
        $log('Startup', 'runAsAdmin adminRight = {adminRight}', { adminRight: adminRight });
        if (adminRight) return func();
        if (System.getArg('-runas')) {
            $log('Startup', 'Error: Unable to get Admin rights');
            return;
        }
        // The second process starts from the beginning with "-runas" added;
        // the arguments go as a vector, each whole.
        var params = Array.prototype.slice.call(argv, 1).concat('-runas');
        var res = System.open(argv[0], params, 'runas');
        $log('Startup', "System.open returned '{res}' ...", { res: res });
        exit(0);
    }

    // This executable as the service, restarted a minute after it fails.
    function serviceInstallConfig() {
        var product = Settings.get('product');
        return {
            serviceName: System.service.serviceName,
            commandLine: System.quoteArgument(argv[0]) + ' -service run',
            displayName: S('{manufacturer} {name}', product),
            description: S('{manufacturer} {name} v{version}', product),
            onErrorRestartDelay: 60000
        };
    }

    // A failure before the agent's log is open reaches the manager's journal.
    function runAsService() {
        try {
            System.service.run();
        } catch (e) {
            System.printError(S(EXCEPTION_FORMAT, e));
            exit(1);
        }
    }

    // Each verb says what came of it in one line, and a failure is the
    // exit status; nothing waits for a key.
    var SERVICE_VERBS = {
        start: ['SERVICE_START', 'started', 'did not start'],
        stop: ['SERVICE_STOP', 'stopped', 'did not stop'],
        install: ['SERVICE_INSTALL', 'installed', 'could not be installed'],
        uninstall: ['SERVICE_UNINSTALL', 'removed', 'could not be removed']
    };

    function runService(command) {
        if (command == 'run') return runAsService();
        if (!SERVICE_VERBS.hasOwnProperty(command)) return;
        var verb = SERVICE_VERBS[command], name = System.service.getName(), done;
        // Nothing to stop is what a stop wants.
        if (command != 'install' && !System.service.isInstalled()) {
            (command == 'stop' ? System.print : System.printError)(S("Service '{0}' is not installed", name));
            exit(command == 'stop' ? 0 : 1);
        }
        // Root's service runs this file: no one else may be able to change it.
        var fault = command == 'install' && System.serviceProgramFault(argv[0]);
        if (fault) {
            System.printError(S("Service '{0}' {1}: {2}", name, verb[2], fault));
            exit(1);
        }
        try {
            done = System.controlService(verb[0], command == 'install' ? serviceInstallConfig() : System.service);
        } catch (e) {
            System.printError(S("Service '{0}' {1}: {2}", name, verb[2], e.message));
            exit(1);
        }
        if (done) System.print(S("Service '{0}' {1}", name, verb[1]));
        else System.printError(S("Service '{0}' {1}", name, verb[2]));
        exit(done ? 0 : 1);
    }

    function runInstaller(command) {
        runAsAdmin(function () {
            try {
                include('scripts/modules/installer.js');
                Installer.init();
                if (Installer.run(command) === false) exit(1);
            } catch (e) {
                System.print(S(EXCEPTION_FORMAT, e));
                waitKey();
            }
        });
    }

    function runUSB(action) {
        runAsAdmin(function () {
            include('scripts/libs/core/usb.js');
            USB[action]();
        });
    }

    // A developer switch does nothing outside developer mode.
    function developer(role) {
        return function (value) {
            if (startup.devMode) runConsole(function () { role(value); });
        };
    }

    // products.json: {products: {<name>: {version, build, patches}}, patches: {<name>: settings}};
    // patches are named in order, separated by blanks or commas.
    function configure(product) {
        var products = JSON.decode(File.get(PRODUCTS_FILE)) || {};
        var list = products.products || {}, patches = products.patches || {};
        if (!list.hasOwnProperty(product)) throw new Error(S("Product not found: '{0}'", product));
        var config = list[product];
        var settings = { product: { version: config.version, build: config.build } };
        var names = String(config.patches || '').split(/[\s,]+/);
        for (var i = 0; i < names.length; i++)
            if (names[i] && patches.hasOwnProperty(names[i])) settings = merge(settings, patches[names[i]], 5);
        var text = dump(settings, 5);
        if (File.exist(CONFIG_FILE)) {
            var previous = File.get(CONFIG_FILE);
            if (previous != text) File.put(S('data/config_{0}.json', Codecs.SHA1.encode(previous).toLowerCase().substr(0, 4)), previous);
        }
        File.createPath('data');
        File.put(CONFIG_FILE, text);
    }

    function runFile(runFile) {
        if (File.status(runFile)) {
            $log('Startup', 'Running file: {runFile} with args {argList:1}', { runFile: runFile, argList: System.argList });
            File.eval(runFile);
        } else {
            $log('Startup', 'Error: File not found: {runFile}', { runFile: runFile });
        }
    }

    startup.devMode = isDevMode();
    var consoleMode = System.getArg('-console');

    try {
        // The table's order decides which of several switches runs.
        System.checkArgs({
            '-start': function () {
                runConsole(function () {
                    include('scripts/run.js');
                    run();
                });
            },
            '-service': function (command) {
                // A mistyped verb is told before any elevation; the bare switch does nothing.
                if (command !== true && command != 'run' && !SERVICE_VERBS.hasOwnProperty(command)) {
                    System.printError('Usage: ' + File.pathInfo(argv[0]).file + ' -service start|stop|install|uninstall|run');
                    exit(2);
                }
                runAsAdmin(function () { runService(command); });
            },
            '-open': function () {
                include('scripts/modules/display.js');
                runConsole(function () { Display.run(); }, consoleMode);
            },
            '-systray': function () {
                include('scripts/modules/systray.js');
                runConsole(function () { Systray.run(); }, consoleMode);
            },
            '-install': function () { runInstaller('install'); },
            '-uninstall': function () { runInstaller('uninstall'); },
            '-package': developer(function (version) {
                File.eval(TOOLS + 'packages/packager.js');
                Packager.make(version);
            }),
            '-configure': developer(configure),
            '-installUSB': function () { runUSB('install'); },
            '-uninstallUSB': function () { runUSB('uninstall'); },
            '-test': developer(function () { File.eval(TOOLS + 'test/test_ui.js'); }),
            '-run': developer(runFile),
            // The installed copy is named tarvo; any other name is an installer.
            '--': function () {
                return File.pathInfo(argv[0]).base != 'tarvo' ? '-install' : '-start';
            }
        });
    } catch (error) {
        runConsole(function () {
            System.print(S('{name} ' + EXCEPTION_FORMAT, error));
            waitKey();
        });
        System.exit(1);
    }
    System.exit(0);
}

startup();
