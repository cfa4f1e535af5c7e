// The script half of the System object: the parsed command line, the switch
// dispatcher, facts about this platform, the default control handler and the
// service descriptor.
(function () {
    // Each ends the process when no role has installed a handler of its own.
    var STOP_MESSAGES = {
        CONTROL_STOP: true, CONTROL_LOGOFF: true, CONTROL_SHUTDOWN: true,
        SIGINT: true, SIGQUIT: true, SIGTERM: true, SIGHUP: true
    };
    // Absolute, so that no file planted beside the executable is run instead.
    var STAT = '/usr/bin/stat';

    function environment() {
        return typeof envp != 'undefined' ? envp : {};
    }

    // "-name" starts a switch (value true); the next plain word is its value.
    function parseArgs(args) {
        var list = {}, pending = '';
        for (var i = 0; i < args.length; i++) {
            var arg = String(args[i]);
            if (arg.charAt(0) == '-') {
                list[arg] = true;
                pending = arg;
            } else if (pending) {
                list[pending] = arg;
                pending = '';
            }
        }
        return list;
    }

    function architecture() {
        var env = environment(), names = [env.PROCESSOR_ARCHITECTURE, env.PROCESSOR_ARCHITEW6432];
        if (names[0] == 'IA64' || names[1] == 'IA64') return 'ia64';
        if (names[0] == 'AMD64' || names[1] == 'AMD64') return 'amd64';
        return 'x86';
    }

    // Owned by root and writable by no one else.
    function isRootOnly(statLine) {
        var fields = String(statLine).split(':');
        return fields.length == 2 && fields[0] === '0' && (parseInt(fields[1], 8) & parseInt('22', 8)) === 0;
    }

    System.init = function () {
        System.os = System.getSysName();
        System.argList = parseArgs(argv);
        // This platform's names: programs carry no extension, scripts are shell scripts.
        System.name = 'Linux';
        System.bin = '';
        System.script = '.sh';
        System.dll = '.so';
        System.pathSep = '/';
        System.architecture = architecture();
    };

    // The switch's value, or false when it is absent or its value is empty.
    System.getArg = function (argName) {
        var value = hasOwn(System.argList, argName) ? System.argList[argName] : false;
        return value ? value : false;
    };

    // Runs the first entry of the table whose switch is given; the last
    // entry, "--", names the switch to run when none is.
    System.checkArgs = function (argsList) {
        for (var name in argsList) {
            if (name == '--') {
                var text = String(argsList[name]()), blank = text.indexOf(' ');
                if (blank < 0) return argsList[text]();
                return argsList[text.substr(0, blank)](text.substr(blank + 1));
            }
            var value = System.getArg(name);
            if (value) return argsList[name](value);
        }
    };

    System.control = function (msg) {
        if (hasOwn(STOP_MESSAGES, msg)) System.exit(0);
    };

    System.getSysInfo = function (info) {
        var env = environment();
        if (info == 'APPDATA') return '/var/lib';
        if (info == 'USERNAME') return env.USER || env.LOGNAME || '';
        return '';
    };

    System.getDistribInfo = function () {
        return false;
    };

    // A file that root runs or trusts from disk must be root's alone, and so
    // must the folder that holds it: anyone else could put their own there.
    System.isProtectedFile = function (path) {
        path = String(path);
        if (path.indexOf('"') >= 0 || !File.status(path)) return false;
        var folder = File.pathInfo(path).dir;
        var result = System.exec(STAT + ' -L -c %u:%a "' + path + '" "' + folder + '"', undefined, 1);
        if (!result || result.returnValue !== 0) return false;
        var lines = String(result.stdout).split('\n');
        return isRootOnly(lines[0]) && isRootOnly(lines[1]);
    };

    // The agent as a service of the system's service manager.
    System.service = {
        serviceName: undefined,
        runAsService: false,

        getName: function () {
            if (typeof Settings == 'undefined') {
                global.Settings = File.eval('scripts/modules/settings.js');
                Settings.init({ defaultsFile: 'scripts/config/defaults.json' });
            }
            this.serviceName = S('{mfg}-{code}', Settings.get('product')).toLowerCase();
            return this.serviceName;
        },

        // Outside the manager CONTROL_REGISTER returns at once and the agent never starts.
        run: function () {
            // The log reads as the console agent's does.
            Logger.init();
            include('scripts/run.js');
            this.getName();
            this.runAsService = true;
            System.control = this.onCtrlEvent;
            System.controlService('CONTROL_REGISTER', System.service);
        },

        // The manager restarts a service that ends with an error, never one
        // that goes on reporting itself running without its agent.
        onCtrlEvent: function (msg) {
            var service = System.service;
            service.getName();
            if (msg == 'CONTROL_START') {
                System.controlService('CONTROL_START', service);
                try {
                    run();
                } catch (e) {
                    $log('Service', "The agent failed: '{message}'\nFile: {fileName}:{lineNumber}\nCall Stack:\n{stack}", e);
                    System.exit(1);
                }
            } else if (msg == 'CONTROL_STOP') {
                System.controlService('CONTROL_STOP', service);
                stop();
            }
        }
    };

    System.init();
})();
