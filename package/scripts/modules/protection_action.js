// The protection's shutdown actions: the action script's environment, the
// UPS's shut-off, the hibernation check and the start of the script, which
// must be one that only root (or the agent's own user) can change.
// Evaluates to a function that adds the action methods to the module.
(function (protection) {
    var DEFAULT_TITLE = 'Tavex UPS Halyard';
    var EVENT_LABEL = '/Settings/ShutdownActions/Event/';
    var REASON_LABEL = '/Settings/ShutdownActions/';
    var MESSAGE_FORMAT = '/Settings/ShutdownActions/messageFormat';
    var POWER_TOOL = '/bin/systemctl';
    // Absolute, so that no file planted beside the executable is run instead.
    var STAT = '/usr/bin/stat';
    var ID = '/usr/bin/id';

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

    // Each line "uid:mode" of stat is owned by root or uid and writable by no one else.
    function ownedByRootOr(uid, path) {
        if (path.indexOf('"') >= 0) return false;
        var output = execOutput(STAT + ' -L -c %u:%a "' + path + '" "' + File.pathInfo(path).dir + '"');
        var lines = output === null ? [] : output.split('\n');
        for (var i = 0; i < 2; i++) {
            var fields = String(lines[i]).split(':'), owner = Number(fields[0]);
            if (fields.length != 2 || (owner !== 0 && owner !== uid) || (parseInt(fields[1], 8) & parseInt('22', 8)) !== 0)
                return false;
        }
        return true;
    }

    var agentUid;

    function agentUserId() {
        if (agentUid === undefined) {
            var output = execOutput(ID + ' -u');
            agentUid = output === null ? -1 : parseInt(output, 10);
        }
        return agentUid;
    }

    // The script runs with the agent's rights: it and its folder must be
    // root's alone, or, for an agent that runs as another user, that user's.
    function isProtectedScript(path) {
        if (System.isProtectedFile(path)) return true;
        var uid = agentUserId();
        return uid > 0 && ownedByRootOr(uid, path);
    }

    // Prepares the action script's environment, programs the UPS's shut-off
    // for the shutdown types and starts the script without waiting for it.
    protection.action = function (request) {
        request = request || {};
        var state = Store.get(['protection', 'state'], {});
        var action = request.action;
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
            setEnv('message', reasonMessage(state.shutdownReason));
            setEnv('shutdownDelay', state.shutdownDelay);
            setEnv('shutdownReason', state.shutdownReason);
            setEnv('shutdownDuration', this.config.shutdownDuration);
        }
        var script = this.actionScript();
        $log('Protection', "Launch script '{script}' with parameters: {action:2}", { script: script, action: request });
        this.launch(script);
    };

    // A failed shut-off must not keep the computer from shutting down.
    protection.sendShutoff = function (reason) {
        var uid = this.config.powerSource;
        try {
            Acquisition.sendCommand(uid, { action: 'shutoffControl', config: this.config, reason: reason });
        } catch (error) {
            $log('Protection', "Error: Shutoff control of device '{uid}' failed: {message}", { uid: uid, message: errorText(error) });
        }
    };

    protection.actionScript = function () {
        var setting = String(this.setting('actionScript', this.defaultScript()));
        return File.normalize(S(setting, { appPath: File.getCurrentWorkingDir() }));
    };

    protection.defaultScript = function () {
        return 'bin/action' + System.script;
    };

    // The quotes keep a path with blanks one word; a path holding a quote
    // is never protected, so it never gets here.
    protection.launch = function (script) {
        var chosen = this.trustedScript(script);
        if (!System.exec('"' + chosen + '"'))
            $log('Protection', "Error: Unable to start the action script '{script}'", { script: chosen });
    };

    // The configured script, or the packaged one when it cannot be trusted,
    // so that the computer is still protected.
    protection.trustedScript = function (script) {
        var fallback = this.defaultScript();
        if (script == fallback) return script;
        var problem;
        if (!File.status(script)) problem = 'does not exist';
        else if (!isProtectedScript(script))
            problem = 'or its folder is not owned by root or the agent\'s user, or is writable by group or others';
        if (!problem) return script;
        $log('Protection', "Error: Action script '{script}' {problem}; running '{fallback}' instead",
            { script: script, problem: problem, fallback: fallback });
        return fallback;
    };

    // Asks the power tool, which knows whether this machine can resume
    // from disk; no answer counts as no.
    protection.canHibernate = function () {
        var program = (typeof envp != 'undefined' && envp.TARVO_POWER_COMMAND) || POWER_TOOL;
        if (String(program).indexOf('"') >= 0) return false;
        var output = System.exec('"' + program + '" can-hibernate', undefined, 1);
        return !!output && String.trim(output.stdout) == 'yes';
    };
})
