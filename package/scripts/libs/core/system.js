// The script half of the System object: the parsed command line, the switch
// dispatcher, facts about this platform, the default control handler and the
// service descriptor.
(function () {
    // Each ends the process when no role has installed a handler of its own.
    var STOP_MESSAGES = {
        CONTROL_STOP: true, CONTROL_LOGOFF: true, CONTROL_SHUTDOWN: true,
        SIGINT: true, SIGQUIT: true, SIGTERM: true, SIGHUP: true
    };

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

    // Owned by root (or by the other owner given) and writable by no one else.
    function isOwnersOnly(status, otherOwner) {
        return !!status && (status.owner === 0 || status.owner === otherOwner) &&
            (status.mode & parseInt('22', 8)) === 0;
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

    // The name of this process's account in the account database.
    function accountName() {
        var result = System.exec('/usr/bin/id -un', undefined, 1);
        return result && result.returnValue === 0 ? String(result.stdout).replace(/\s+$/, '') : '';
    }

    System.getSysInfo = function (info) {
        var env = environment();
        if (info == 'APPDATA') return env.TARVO_APPDATA_DIR || '/var/lib';
        if (info == 'USERNAME') return env.USER || env.LOGNAME || accountName();
        return '';
    };

    System.getDistribInfo = function () {
        return false;
    };

    // One word of a command line, quoted so that exec and open split it
    // back as it is: backslashes before a quote doubled, quotes escaped.
    System.quoteArgument = function (text) {
        return '"' + String(text).replace(/(\\*)"/g, '$1$1\\"').replace(/(\\+)$/, '$1$1') + '"';
    };

    // A file that root runs or trusts from disk must be root's alone (or
    // otherOwner's, for an agent running as that user), and so must the
    // folder that holds it: anyone else could put their own there.
    System.isProtectedFile = function (path, otherOwner) {
        path = String(path);
        return isOwnersOnly(File.status(path), otherOwner) &&
            isOwnersOnly(File.status(File.pathInfo(path).dir), otherOwner);
    };

    var OTHERS_WRITE = parseInt('22', 8), STICKY = parseInt('1000', 8), MOST_LINKS = 40;

    // Why root cannot be sure that the folder at path (or the one it will
    // make there) is its alone, or null. Each folder from the root down, as
    // far as they exist, is root's and writable by no one else, unless the
    // sticky bit keeps others from replacing what root puts there; each link
    // on the way must be root's, and is followed: what it leads to is checked
    // the same way. The folder itself is writable by no one else.
    System.protectedFolderFault = function (path) {
        var rest = String(path).split('/'), real = '', links = 0, status = File.status('/', true);
        if (!status || status.owner !== 0 || (status.mode & OTHERS_WRITE)) return "'/' is not root's alone";
        function isLast() {
            for (var i = 0; i < rest.length; i++) if (rest[i] !== '' && rest[i] != '.') return false;
            return true;
        }
        while (rest.length) {
            var name = rest.shift();
            if (name === '' || name == '.') continue;
            if (name == '..') {
                real = real.substr(0, real.lastIndexOf('/'));
                continue;
            }
            var next = real + '/' + name;
            status = File.status(next, true);
            if (!status) return null;
            if (status.type == 'link') {
                if (status.owner !== 0) return S("'{0}' is a link that another user owns", next);
                if (++links > MOST_LINKS || typeof status.target != 'string') return S("'{0}' leads through too many links", path);
                if (status.target.charAt(0) == '/') real = '';
                rest = status.target.split('/').concat(rest);
                continue;
            }
            if (status.type != 'dir') return S("'{0}' is not a folder", next);
            if (status.owner !== 0 || ((status.mode & OTHERS_WRITE) && (isLast() || !(status.mode & STICKY))))
                return S("'{0}' is not root's alone", next);
            real = next;
        }
        return null;
    };

    // The service manager runs no program whose path holds these.
    System.programPathFault = function (path) {
        return /["'\\\x00-\x1f\x7f]/.test(path) ? S("{0} holds a quote, an apostrophe, a backslash or a control character, " +
            'which the service manager refuses in the path of the program it runs', JSON.stringify(String(path))) : null;
    };

    // Why root's service must not run the program at path, or null.
    System.serviceProgramFault = function (path) {
        return System.programPathFault(path) || System.protectedFolderFault(File.pathInfo(path).dir) ||
            (isOwnersOnly(File.status(path)) ? null : S("'{0}' is not root's alone", path));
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

        // The unit file the installer and "-service install" write.
        isInstalled: function () {
            var folder = environment().TARVO_UNIT_DIR || '/etc/systemd/system';
            return !!File.status(S('{0}/{1}.service', folder, this.getName()));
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
                    var report = S("The agent failed: '{message}'\nFile: {fileName}:{lineNumber}\nCall Stack:\n{stack}", e);
                    $log('Service', '{0}', report);
                    // Also for the journal: the log may not be open yet.
                    System.printError(report);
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
