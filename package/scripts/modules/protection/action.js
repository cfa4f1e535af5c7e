// The protection's shutdown actions: the action script's environment, the
// UPS's shut-off, the hibernation check and the start of the script, which
// must be one that only root (or the agent's own user) can change. The
// default script is the package's own, run from a private copy made at
// start. A shutdown whose script cannot run asks the power tool itself.
// A part of protection.js (see attachPart).
(function () {
    var methods = {};
    var DEFAULT_TITLE = 'Tavex UPS Halyard';
    var EVENT_LABEL = '/Settings/ShutdownActions/Event/';
    var REASON_LABEL = '/Settings/ShutdownActions/';
    var MESSAGE_FORMAT = '/Settings/ShutdownActions/messageFormat';
    var POWER_TOOL = '/bin/systemctl';
    // In the data folder, which no other user can write: no one else can
    // fill it up or change it between the start and a shutdown.
    var PRIVATE_FOLDER = '{appPath}/data/action';
    var PRIVATE_MODE = parseInt('700', 8);
    // What the default script asks the power tool for, by action.
    var POWER_REQUESTS = {
        shutdown: function (message) { return ['poweroff', '--message=' + message]; },
        hibernate: function () { return ['hibernate', '--check-inhibitors=no']; }
    };
    // Absolute, so that no file planted beside the executable is run instead.
    var ID = '/usr/bin/id';
    var REALPATH = '/usr/bin/realpath';

    function label(key) {
        return Store.get(['i18n', key]);
    }

    function reasonMessage(reason) {
        var reasonLabel = label(REASON_LABEL + reason);
        return reasonLabel === undefined ? '' : S(label(MESSAGE_FORMAT) || '{0}', reasonLabel);
    }

    // An empty value removes the variable.
    function setEnv(name, value) {
        System.setEnv(name, value === undefined || value === null ? '' : String(value));
    }

    function eventValue(value) {
        if (value === true) return 1;
        if (value === false) return 0;
        return value === undefined || value === null ? 'none' : value;
    }

    function currentLogFile() {
        var logger = Logger.loggers.LogFile;
        return logger && logger.logFilePath ? logger.logFilePath : '';
    }

    function execOutput(command) {
        var result = System.exec(command, undefined, 1);
        return result && result.returnValue === 0 ? String(result.stdout) : null;
    }

    function ownedByRootOr(uid, path) {
        return System.isProtectedFile(path, uid);
    }

    var agentUid;

    function agentUserId() {
        if (agentUid === undefined) {
            var output = execOutput(ID + ' -u');
            agentUid = output === null ? -1 : parseInt(output, 10);
        }
        return agentUid;
    }

    // The file a path leads to after every link, or null.
    function realPath(path) {
        if (path.indexOf('"') >= 0) return null;
        var output = execOutput(REALPATH + ' -e "' + path + '"');
        return output === null ? null : output.replace(/\n$/, '');
    }

    // The one trust check of every script the agent runs: the script runs
    // with the agent's rights, so the file a link leads to and that file's
    // folder must be root's alone, or, for an agent that runs as another
    // user, that user's. Gives the real path to run, or null: a link that
    // others could change is never run through.
    function trustedPath(path) {
        var real = realPath(path);
        if (real === null) return null;
        if (System.isProtectedFile(real)) return real;
        var uid = agentUserId();
        return uid > 0 && ownedByRootOr(uid, real) ? real : null;
    }

    function hasOwn(object, key) {
        return object !== null && typeof object == 'object' && Object.prototype.hasOwnProperty.call(object, key);
    }

    // The package's member; a bare executable runs its scripts from the
    // package folder, so there the file on disk is the package's own.
    function packagedText(member) {
        var pkg = System.package;
        if (pkg && pkg.afs && hasOwn(pkg.afs.fsd, member)) return pkg.extract(member);
        return File.status(member) ? File.get(member) : null;
    }

    // The script's real path when it could be written and trusted, or null.
    function writeCopy(path, text) {
        return File.put(path, text, PRIVATE_MODE) ? trustedPath(path) : null;
    }

    function privateFolder() {
        return S(PRIVATE_FOLDER, { appPath: File.getCurrentWorkingDir() });
    }

    // The power tool's command line, every word quoted.
    function powerCommand(args) {
        var program = (typeof envp != 'undefined' && envp.TARVO_POWER_COMMAND) || POWER_TOOL;
        return [program].concat(args).map(System.quoteArgument).join(' ');
    }

    // Prepares the action script's environment, programs the UPS's shut-off
    // for the shutdown types and starts the script without waiting for it.
    methods.action = function (request) {
        request = request || {};
        var action = request.action;
        if (action != 'event') this.recordLaunch();
        var state = Store.get(['protection', 'state'], {});
        var message = '';
        setEnv('appTitle', Settings.get('product/fullName', DEFAULT_TITLE));
        setEnv('message', request.event !== undefined ? label(EVENT_LABEL + request.event) : '');
        setEnv('date', new Date(this.clock()).format());
        setEnv('logFile', currentLogFile());
        if (action == 'hibernate' && !this.canHibernate()) {
            action = 'shutdown';
            $log('Protection', "Hibernate action requested but hibernation is disabled, falling back to 'shutdown' action", {});
        }
        setEnv('action', action || 'none');
        if (action == 'event') {
            setEnv('event', request.event || 'none');
            setEnv('value', eventValue(request.value));
            if (request.event) setEnv(request.event, request.value);
        } else {
            if (this.config.shutoffControl === true) this.sendShutoff(state.shutdownReason);
            message = reasonMessage(state.shutdownReason);
            setEnv('message', message);
            setEnv('shutdownDelay', state.shutdownDelay);
            setEnv('shutdownReason', state.shutdownReason);
            setEnv('shutdownDuration', this.config.shutdownDuration);
        }
        var script = this.actionScript();
        // After a fall-back the line names the action that runs.
        $log('Protection', "Launch script '{script}' with parameters: {action:2}", { script: script, action: merge(request, { action: action }) });
        if (!this.launch(script) && action != 'event') this.requestPowerDirectly(action || 'none', message);
    };

    // Every shutdown shows as the end of a countdown, the delay at 0 with
    // "Shutdown now", also one whose date was past at its first check (a
    // shut-off countdown of the UPS shorter than the shutdown duration).
    // A delay at 0 was announced by the check itself.
    methods.recordLaunch = function () {
        if (this.state('shutdownDelay') === 0) return;
        var now = this.nowSeconds();
        this.storeState('shutdownDelay', 0, now);
        this.sendNotice(3, 0, now);
    };

    // A failed shut-off must not keep the computer from shutting down.
    methods.sendShutoff = function (reason) {
        var uid = this.config.powerSource;
        try {
            Acquisition.sendCommand(uid, { action: 'shutoffControl', config: this.config, reason: reason });
        } catch (error) {
            $log('Protection', "Error: Shutoff control of device '{uid}' failed: {message}", { uid: uid, message: errorText(error) });
        }
    };

    methods.actionScript = function () {
        var setting = String(this.setting('actionScript', this.defaultScript()));
        return File.normalize(S(setting, { appPath: File.getCurrentWorkingDir() }));
    };

    methods.defaultScript = function () {
        return 'bin/action' + System.script;
    };

    // The quotes keep a path with blanks one word; a path holding a quote
    // is never trusted, so it never gets here. True once the script started.
    methods.launch = function (script) {
        var chosen = this.trustedScript(script);
        if (chosen === null) return false;
        if (System.exec('"' + chosen + '"')) return true;
        $log('Protection', "Error: Unable to start the action script '{script}'", { script: chosen });
        return false;
    };

    // The computer is shut down all the same: the power tool gets the
    // request the default script makes, at once, and the alarm tells why
    // the script's own steps were left out.
    methods.requestPowerDirectly = function (action, message) {
        $log('Protection', "Error: No action script ran for the '{action}' action", { action: action });
        this.sendAlarm({ level: 3, src: 'System', path: 'System.ActionScriptFailed', value: action });
        if (!hasOwn(POWER_REQUESTS, action)) return;
        var command = powerCommand(POWER_REQUESTS[action](message));
        $log('Protection', 'Request the power tool directly: {command}', { command: command });
        if (!System.exec(command)) $log('Protection', 'Error: Unable to start the power tool: {command}', { command: command });
    };

    // Made at start, so that a launch finds it ready.
    methods.prepareLaunch = function () {
        this.packagedScript();
    };

    // The configured script when it can be trusted; else, as for the
    // default, the package's own, so that the computer is still protected.
    // Never a file beside a refused one: its folder is not trusted either.
    methods.trustedScript = function (script) {
        var fallback = this.defaultScript();
        if (script == fallback || script == File.normalize(File.getCurrentWorkingDir() + '/' + fallback)) return this.packagedScript();
        var problem, trusted = null;
        if (!File.status(script)) problem = 'does not exist';
        else if ((trusted = trustedPath(script)) === null)
            problem = 'or its folder is not owned by root or the agent\'s user, or is writable by group or others';
        if (!problem) return trusted;
        $log('Protection', "Error: Action script '{script}' {problem}; running the packaged '{fallback}' instead",
            { script: script, problem: problem, fallback: fallback });
        return this.packagedScript();
    };

    // The private copy of the packaged default script, made once and made
    // again when it is gone, changed or no longer trusted; null, logged,
    // when it cannot be had.
    methods.packagedScript = function () {
        var member = this.defaultScript(), text = packagedText(member), copy = this.packagedCopy;
        if (text !== null && !(copy && File.status(copy) && File.get(copy) === text && trustedPath(copy) === copy))
            copy = this.packagedCopy = this.extractScript(member, text);
        if (text === null || !copy) {
            $log('Protection', "Error: Unable to extract the packaged action script '{member}'", { member: member });
            return null;
        }
        return copy;
    };

    // The real path of the packaged script written, mode 0700, into the
    // agent's private folder, which is made when missing and removed at
    // stop; a folder no longer trusted is made again. Null when no copy
    // can be had.
    methods.extractScript = function (member, text) {
        var folder = privateFolder();
        for (var attempt = 0; attempt < 2; attempt++) {
            if (!File.status(folder) && File.createPath(folder)) File.chmod(folder, PRIVATE_MODE);
            var trusted = writeCopy(folder + '/' + File.pathInfo(member).file, text);
            if (trusted !== null) return trusted;
            this.removeActionFolder();
        }
        return null;
    };

    // A script running from the copy holds it open and runs on.
    methods.removeActionFolder = function () {
        var folder = privateFolder();
        File.remove(folder + '/' + File.pathInfo(this.defaultScript()).file);
        File.removeDir(folder);
        this.packagedCopy = null;
    };

    // Asks the power tool, which knows whether this machine can resume
    // from disk; no answer counts as no.
    methods.canHibernate = function () {
        var output = System.exec(powerCommand(['can-hibernate']), undefined, 1);
        return !!output && String.trim(output.stdout) == 'yes';
    };
    return methods;
})
