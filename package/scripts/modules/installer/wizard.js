// The installer's wizard: one dialog of native widgets whose items name the
// steps they show in; the long actions run on threads of their own and move
// the wizard on from there. A part of installer.js (see attachPart).
(function () {
    var RES = 'scripts/config/res/';

    var STYLES = {
        'blue-1': 0xb3d7ec, 'blue-5': 0x007bc1, 'blue-9': 0x004b9e, 'red-9': 0xab1a1a,
        'white-1': 0xfdfdfd, 'white-5': 0xeef0f0, 'text-font': 'Arial',
        title: { textFont: 'text-font', textSize: 18, textStyle: 'BRI', textColor: 'blue-5' },
        version: { textFont: 'text-font', textSize: 14, textStyle: 'BRI', textColor: 'blue-9' },
        text: { textFont: 'text-font', textSize: 12, textColor: 'blue-9' },
        'text-bold': { textFont: 'text-font', textSize: 12, textStyle: 'B', textColor: 'blue-9' },
        'text-bold-red': { textFont: 'text-font', textSize: 12, textStyle: 'B', textColor: 'red-9' },
        'text-wrapped': { textFont: 'text-font', textSize: 12, textStyle: 'W', textColor: 'blue-9' },
        'select-on': { textFont: 'text-font', textSize: 12, textStyle: 'B', textColor: 'white-5' },
        'select-off': { textFont: 'text-font', textSize: 12, textStyle: 'B', textColor: 'blue-5' }
    };

    var COMPONENTS = {
        Button: {
            type: 'Component', textFont: 'text-font', textSize: 12, textStyle: 'BC', textPosY: 4, state: 'out',
            stateList: {
                out: { image: RES + 'but_out.png', textColor: 'blue-5' },
                'in': { image: RES + 'but_in.png', textColor: 'white-1' }
            },
            onMouseOver: function () { Widget.setState(this, 'in'); },
            onMouseOut: function () { Widget.setState(this, 'out'); }
        },
        TaskCursor: {
            type: 'Component', textFont: 'text-font', textSize: 12, textStyle: 'B', textPosX: 15, textPosY: 2,
            w: 100, h: 20, state: 'off',
            stateList: {
                on: { image: RES + 'task_cursor.png', style: 'select-on' },
                off: { image: RES + 'transparent.png', style: 'select-off' }
            }
        }
    };

    function label(key) {
        return Installer.i18n.get(key, Settings.get('product'));
    }

    function line(id, x, y, text, style, show, steps) {
        return { id: id, type: 'Component', x: x, y: y, sw: -10, h: 20, text: text, style: style, show: show, steps: steps };
    }

    function button(id, x, key, steps, onClick) {
        return { id: id, xtype: 'Button', x: x, sy: -35, text: label(key), steps: steps, show: false, onClick: onClick };
    }

    function cursor(id, y, key) {
        return { id: id, xtype: 'TaskCursor', x: 10, y: y, text: label(key), show: true };
    }

    function header() {
        var product = Settings.get('product');
        return [
            { id: 'product-name', type: 'Component', x: 150, y: 10, sw: -10, h: 30, text: product.fullName, style: 'title', show: true },
            { id: 'product-version', type: 'Component', x: 150, y: 40, sw: -10, h: 20, text: 'v' + product.version, style: 'version', show: true }
        ];
    }

    function frame(items) {
        var product = Settings.get('product');
        return {
            id: 'installFrame', type: 'Dialog', x: 100, y: 100,
            icon: S(RES + '{mfg}.png', product), image: RES + 'backgnd.png',
            title: S('{manufacturer} {name} Installer', product),
            onClose: function () { Installer.actions.cancel(); },
            items: header().concat(items)
        };
    }

    function start(action) {
        return function () { Installer.startAction(action); };
    }

    function close() {
        Installer.run = false;
    }

    // The connection lines: one item per line of the label, three at most.
    function connectLines() {
        var lines = label('/Install/CheckConnectMsg').split('\n'), items = [];
        for (var i = 0; i < 3; i++) items.push(line('info-' + (i + 1), 120, 110 + 15 * i, lines[i] || '', 'text', true, 'intro'));
        return items;
    }

    // The reason and the log's path, filled in when the error step shows,
    // each in three lines' room to wrap a long path in; then what to do.
    function errorLines(y) {
        function wrapped(id, top) {
            return { id: id, type: 'Component', x: 120, y: top, sw: -10, h: 45, text: '', style: 'text-wrapped', show: false, steps: 'error' };
        }
        return [
            wrapped('progress-error-reason', y),
            wrapped('progress-error-log', y + 45),
            line('progress-error-2', 120, y + 95, label('/Install/ErrorCloseMsg'), 'text-bold', false, 'error')
        ];
    }

    function fillErrorLines() {
        var texts = { 'progress-error-reason': Installer.failure || '', 'progress-error-log': 'Log: ' + Installer.logPath() };
        for (var id in texts) {
            var item = Widget.cmpList[id];
            item.text = texts[id];
            Widget.setText(item);
        }
    }

    var dialogs = {
        install: function () {
            return frame([
                cursor('cursor-intro', 70, '/Install/Welcome'),
                cursor('cursor-license', 90, '/Install/License'),
                cursor('cursor-install', 110, '/Install/Installation'),
                cursor('cursor-launch', 130, '/Install/Finish'),
                { id: 'intro', type: 'Component', x: 120, y: 70, sw: -10, sh: -60, text: label('/Install/WelcomeMsg'), style: 'text', steps: 'intro' }
            ].concat(connectLines(), [
                { id: 'license', type: 'TextArea', x: 120, y: 70, sw: -10, sh: -45, text: Installer.licenseText, style: 'text', steps: 'license' },
                line('progress-info-1', 120, 70, label('/Install/ProgressMsg'), 'text', true, 'install,launch,finalize'),
                line('progress-info-2', 130, 90, label('/Install/FileCopy'), 'text', false, 'launch,finalize'),
                line('progress-info-3', 130, 110, label('/Install/Configure'), 'text', false, 'launch,finalize'),
                line('progress-info-4', 120, 150, label('/Install/SuccessMsg'), 'text', false, 'launch'),
                line('progress-info-5', 120, 200, label('/Install/FinishMsg'), 'text-bold', false, 'launch'),
                line('progress-error-1', 120, 150, label('/Install/ErrorMsg'), 'text-bold-red', false, 'error')
            ].concat(errorLines(170), [
                button('previous', 120, '/Install/Previous', 'license', function () { Installer.setStep('previous'); }),
                button('cancel', 245, '/Misc/Cancel', 'intro,license', function () { Installer.actions.cancel(); }),
                button('next', 370, '/Install/Next', 'intro', function () { Installer.setStep('next'); }),
                button('accept', 370, '/Install/Accept', 'license', start('install')),
                button('finish', 370, '/Install/Finish', 'launch', start('launch')),
                button('close', 370, '/Install/Close', 'error', close)
            ])));
        },
        uninstall: function () {
            return frame([
                cursor('cursor-intro', 70, '/Install/Welcome'),
                cursor('cursor-uninstall', 90, '/Uninstall/Uninstallation'),
                cursor('cursor-finalize', 110, '/Install/Finish'),
                { id: 'intro', type: 'Component', x: 120, y: 70, sw: -10, sh: -60, text: label('/Uninstall/WelcomeMsg'), style: 'text', steps: 'intro' },
                line('progress-info-1', 120, 70, label('/Uninstall/ProgressMsg'), 'text', true, 'uninstalling,finalize'),
                line('progress-info-2', 130, 90, label('/Uninstall/SuccessMsg'), 'text', false, 'finalize'),
                line('progress-info-3', 130, 110, label('/Uninstall/FinishMsg'), 'text', false, 'finalize'),
                line('progress-error-1', 120, 130, label('/Uninstall/ErrorMsg'), 'text-bold-red', false, 'error')
            ].concat(errorLines(150), [
                button('cancel', 245, '/Misc/Cancel', 'intro', function () { Installer.actions.cancel(); }),
                button('uninstall', 370, '/Uninstall/Uninstall', 'intro', start('uninstall')),
                button('finish', 370, '/Install/Finish', 'finalize', start('finalize')),
                button('close', 370, '/Install/Close', 'error', close)
            ]));
        }
    };

    // One action at a time: a second Accept while the installation runs is
    // ignored, and so is every action once the user has cancelled. An action
    // that ends with false or throws shows the error step.
    function startAction(action) {
        if (Installer.cancelled) return;
        if (Installer.busyAction) {
            Installer.log("'{0}' ignored: '{1}' is running", action, Installer.busyAction);
            return;
        }
        Installer.busyAction = action;
        Installer.actions.runThread(action);
    }

    function runAction(action) {
        var done;
        try {
            done = Installer.actions[action]();
        } catch (error) {
            Installer.log('Error: {0} failed: {1}\n{2}', action, error.message, error.stack);
            Installer.failure = S('{0} failed: {1}', action, error.message);
            done = false;
        }
        Installer.busyAction = undefined;
        if (done === false) Installer.setStep('error');
        // The loop waits for a message: one now lets it see a running flag the action cleared.
        Widget.refresh(Installer.dialog);
    }

    // Shows the items of the step and hides those of the others; items that
    // name no steps stay as they are.
    function showStep(current, next) {
        var dialog = Installer.dialog, from = Widget.cmpList['cursor-' + current], to = Widget.cmpList['cursor-' + next];
        if (from) Widget.setState(from, 'off');
        if (to) Widget.setState(to, 'on');
        if (next == 'error') fillErrorLines();
        dialog.items.forEach(function (item) {
            if (typeof item.steps == 'string') Widget.show(item, item.steps.indexOf(next) >= 0);
        });
        Widget.refresh(dialog);
    }

    function messageBox(type, titleKey, textKey) {
        return Widget.messageBox({
            type: type, hParent: Installer.dialog && Installer.dialog.hWnd,
            utitle: Codecs.Utf8.decode(Installer.i18n.get(titleKey)), utext: Codecs.Utf8.decode(Installer.i18n.get(textKey))
        });
    }

    function showNotice(text) {
        Widget.messageBox({
            type: 'OK', hParent: Installer.dialog && Installer.dialog.hWnd,
            utitle: Codecs.Utf8.decode(Installer.dialog.title), utext: Codecs.Utf8.decode(text)
        });
    }

    // The dialog of the command, built and at its first step.
    function openGUI() {
        var command = Installer.options.command;
        Installer.cancelled = false;
        Installer.log('Run GUI mode...');
        Widget.loadStyleList(STYLES);
        Widget.setComponents(COMPONENTS);
        var dialog = Installer.dialog = dialogs[command]();
        $log('+Installer', 'Dialog: {0:3}', dialog);
        Widget.build(dialog);
        Installer.setSequence(Installer.sequences[command]);
        Widget.setWindowTop(dialog);
    }

    function runGUI() {
        Installer.openGUI();
        Installer.run = true;
        // An action cut short would leave the system half changed: a close
        // while one runs ends the wizard once the action has ended.
        while (Installer.run || Installer.busyAction) Widget.eventLoop();
        Widget.close('installFrame');
        return Installer.options.step != 'error';
    }

    return {
        startAction: startAction,
        runAction: runAction,
        showStep: showStep,
        messageBox: messageBox,
        showNotice: showNotice,
        openGUI: openGUI,
        runGUI: runGUI
    };
})
