// The installer role: its options, set-up and mode drivers. Its parts
// (attachPart): the actions of this platform (install, launch, uninstall,
// finalize, cancel) in scripts/modules/installer/<platform>.js, which share
// Installer.options, and the wizard in installer/wizard.js.
var Installer = {
    options: { mode: 'help', preconfig: false },
    sequences: {
        install: ['intro', 'license', 'install', 'launch', 'finalize', 'error', 'done'],
        uninstall: ['intro', 'uninstall', 'finalize', 'error', 'done']
    },

    // A format and its values, as S takes them.
    log: function () {
        $log('Installer', S.apply(null, arguments));
    },

    // Why the action stops (a format and its values): logged, and shown by
    // the error step with the log's path.
    fail: function () {
        this.failure = S.apply(null, arguments);
        this.log('Error: {0}', this.failure);
    },

    // What the user is to know at the end: logged, and shown.
    notice: function () {
        var text = S.apply(null, arguments);
        this.log(text);
        if (this.options.mode == 'gui') this.showNotice(text);
        else System.print(text);
    },

    logPath: function () {
        return File.getCurrentWorkingDir() + '/install.log';
    },

    init: function () {
        include('scripts/libs/i18n.js');
        include('scripts/libs/modules.js');
        Logger.setLogger({
            id: 'InstallLog', type: 'FILE', filePath: '{appPath}/install.log', noFollow: true,
            format: '{date}|{module}|{message}'
        });
        this.checkLog();
        System.service.getName();
        var product = Settings.get('product');
        this.log('Product info: {0:2}', product);
        this.productInfo = S('{fullName} v{version}.{build}', product);
        var license = File.get(S('scripts/config/res/{mfg}-license.txt', product));
        this.licenseText = S(license, product).replace(/\r?\n/g, '\r\n');
        this.i18n = I18n.init({
            code: Settings.get('i18n/defaultLanguage', 'en'),
            languageList: [],
            path: 'scripts/config/i18n'
        });
        var options = this.options;
        // The wizard wherever the native widgets can open a window.
        if (System.getArg('-silent')) options.mode = 'silent';
        else if (System.getArg('-help') || System.getArg('/?')) options.mode = 'help';
        else options.mode = this.widgetsAvailable() ? 'gui' : 'console';
        options.binaryName = argv[0];
        options.path = System.getArg('-path') || false;
        options.config = System.getArg('-config') || false;
        attachPart(this, S('scripts/modules/installer/{platform}.js', product));
    },

    // The log is opened as a regular file reached through no link, or not
    // at all; the terminal says why it is not written.
    checkLog: function () {
        var status = File.status(this.logPath(), true);
        if (status && !status.regular)
            System.printError(S("'{0}' is {1}: this run is not logged there", this.logPath(),
                status.type == 'link' ? 'a link' : 'not a regular file'));
    },

    widgetsAvailable: function () {
        if (typeof Widget == 'undefined') return false;
        include('scripts/libs/core/widget.js');
        if (!Widget.init()) return false;
        attachPart(this, 'scripts/modules/installer/wizard.js');
        return true;
    },

    // Runs the mode's driver; false when an action stopped early.
    run: function (command) {
        this.options.command = command;
        try {
            return this.drivers[this.options.mode].call(this, command);
        } catch (error) {
            this.log('Error: Installation failed: {0}\n{1}', error.message, error.stack);
            this.failure = S('Installation failed: {0}', error.message);
            if (this.options.mode != 'gui') this.setStep('error');
            return false;
        } finally {
            // Whichever way the run ends (done, cancelled, failed).
            if (this.actions) {
                this.actions.restoreStopped();
                this.actions.removeSignals();
            }
        }
    },

    setSequence: function (sequence) {
        this.options.sequence = sequence;
        this.options.step = undefined;
        this.setStep(0);
    },

    // "next", "previous", an index into the sequence, or a step name.
    setStep: function (target) {
        var sequence = this.options.sequence || [], current = this.options.step || sequence[0];
        var index = sequence.indexOf(current), next = target;
        if (target == 'next') next = sequence[Math.min(index + 1, sequence.length - 1)];
        else if (target == 'previous') next = sequence[Math.max(index - 1, 0)];
        else if (typeof target == 'number') next = sequence[target];
        this.log("Step '{0}'", next);
        // The step is current once it is on the screen.
        if (this.options.mode == 'gui') this.showStep(current, next);
        else if (this.screens[next]) this.screens[next].call(this);
        this.options.step = next;
    },

    // Answers a question: the silent mode takes the default answer, the
    // console asks on the terminal.
    ask: function (titleKey, textKey, answers, silentAnswer) {
        if (this.options.mode == 'silent') return silentAnswer;
        if (this.options.mode == 'gui') return this.messageBox(answers.join('_'), titleKey, textKey) || answers[answers.length - 1];
        System.print(S('\n{0}\n{1}\n[{2}] ', this.i18n.get(titleKey), this.i18n.get(textKey), answers.join('/')));
        var reply = String(System.getInput()).replace(/\s+$/, '').toUpperCase();
        for (var i = 0; i < answers.length; i++)
            if (reply !== '' && answers[i].indexOf(reply) === 0) return answers[i];
        return answers[answers.length - 1];
    },

    // What the console shows at each step; the silent mode shows nothing.
    screens: {
        license: function () {
            if (this.options.mode == 'console') System.print(this.licenseText.replace(/\r\n/g, '\n') + '\n');
        },
        install: function () {
            if (this.options.mode == 'console') System.print(this.i18n.get('/Install/ProgressMsg') + '\n');
        },
        launch: function () {
            if (this.options.mode == 'console') System.print(this.i18n.get('/Install/SuccessMsg') + '\n');
        },
        uninstall: function () {
            if (this.options.mode == 'console') System.print(this.i18n.get('/Uninstall/ProgressMsg') + '\n');
        },
        // Silent runs too: the exit status alone does not say why.
        error: function () {
            var key = this.options.command == 'uninstall' ? '/Uninstall/ErrorMsg' : '/Install/ErrorMsg';
            System.printError(S('{0} {1}\nLog: {2}', this.i18n.get(key), this.failure || '', this.logPath()));
        }
    },

    // The whole sequence on this thread: the licence accepted (or asked on
    // the console), install then launch; or uninstall then finalize.
    runSequence: function (command) {
        var actions = this.actions;
        this.setSequence(this.sequences[command]);
        if (command == 'install') {
            this.setStep('next');
            if (this.ask('/Install/License', '/Install/Accept', ['YES', 'NO'], 'YES') != 'YES') return false;
            if (!actions.install()) {
                this.setStep('error');
                return false;
            }
            actions.launch();
        } else {
            if (!actions.uninstall()) {
                this.setStep('error');
                return false;
            }
            actions.finalize();
        }
        return true;
    },

    drivers: {
        gui: function () { return this.runGUI(); },
        silent: function (command) { return this.runSequence(command); },
        console: function (command) { return this.runSequence(command); },
        help: function () {
            System.print('-install [-silent] [-path <folder>] | -uninstall [-silent]\n');
            return true;
        }
    }
};
