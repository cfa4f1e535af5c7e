// The installer's actions on this system: the install folder root's alone,
// the unit through the service manager, the udev rule, desktop entries for
// the menu and the autostart, the uninstall record in the file registry.
// A part of installer.js (see attachPart).
(function () {
    var CORE_BINARY = 'tarvo';
    var COPY_ATTEMPTS = 10;
    var STOP_BUDGET = 10000;
    var CLEANUP_WAIT_SECONDS = 60;
    var PART_FILE = '.' + CORE_BINARY + '.part';
    var LOG_FILE = 'install.log';
    // The product's icon in the desktop's icon theme, by size: [folder, image].
    var THEME_ICONS = [['32x32', 'png'], ['scalable', 'svg']];
    var SIGNAL_FILES = ['updated', 'restart_systray.sh', 'stop_systray', 'stop_display'];
    var options = Installer.options;

    function log() {
        Installer.log.apply(Installer, arguments);
    }

    function env(name, fallback) {
        return typeof envp != 'undefined' && envp[name] ? envp[name] : fallback;
    }

    function product() {
        return Settings.get('product');
    }

    function label(key) {
        return Installer.i18n.get(key);
    }

    // An absolute path with "." and ".." resolved as text; the folder check
    // then makes sure that no link on it means otherwise.
    function plainPath(path) {
        var parts = path.split('/'), kept = [];
        for (var i = 0; i < parts.length; i++) {
            if (parts[i] == '..') kept.pop();
            else if (parts[i] !== '' && parts[i] != '.') kept.push(parts[i]);
        }
        return '/' + kept.join('/');
    }

    function installed(name) {
        return options.dirName + '/' + name;
    }

    function registry(root, path, key) {
        return { root: root, path: S(path, product()), key: key };
    }

    function quoted(text) {
        return System.quoteArgument(text);
    }

    // Why the folder cannot hold the installation, or null: the service
    // manager must be able to run the program there, and no one but root
    // may be able to change it.
    function folderFault(path) {
        return System.programPathFault(path) || System.protectedFolderFault(path);
    }

    function createInstallFolder() {
        var fault = folderFault(options.dirName);
        if (!fault) {
            if (File.createPath(options.dirName)) File.chmod(options.dirName, parseInt('755', 8));
            fault = File.status(options.dirName) ? folderFault(options.dirName) : S("'{0}' cannot be made", options.dirName);
            if (!fault) return true;
        }
        Installer.fail('Install folder refused: {0}', fault);
        return false;
    }

    // The signal files this run wrote; every way out of the installer
    // removes them, so none is left for the desktop programs to obey later.
    var signalsWritten = {};

    function writeSignal(name, content, mode) {
        signalsWritten[name] = true;
        File.put(installed(name), content, mode);
    }

    // The processes that run the installed executable, and those of the
    // installation it replaces when that lay elsewhere; never this one.
    function installedProcesses() {
        var list = System.enumProcesses(), own = System.getPID(), found = [], targets = [installed(CORE_BINARY)];
        if (options.replaced) targets.push(options.replaced + '/' + CORE_BINARY);
        for (var i = 0; i < list.length; i++)
            if (targets.indexOf(list[i].path) >= 0 && list[i].pid != own) found.push(list[i].pid);
        return found;
    }

    // The port the installed agent serves on: its own settings, else the defaults'.
    function agentPort() {
        var file = installed('data/config.json');
        var config = File.status(file) ? JSON.decode(File.get(file)) : null;
        return getProperty(config || {}, 'httpServers/http/port') || Settings.get('httpServers/http/port', 4679);
    }

    function portTaken(port) {
        try {
            var probe = new Socket('tcp');
            probe.connect('127.0.0.1', port);
            probe.close();
            return true;
        } catch (error) {
            return false;
        }
    }

    function signal(pids, name) {
        for (var i = 0; i < pids.length; i++) System.exec(S('/bin/kill -{0} {1}', name, pids[i]), '/', true);
    }

    // The arguments a process was started with, each followed by a NUL.
    function argumentsOf(pid) {
        var file = new File('/proc/' + pid + '/cmdline', 'rb'), text = file.read(65536);
        file.close();
        return String(text || '');
    }

    // Which of the installation's programs run: its service, and systrays
    // with the users they run as.
    function runningPrograms() {
        var pids = installedProcesses(), running = { service: false, systray: false, systrayUsers: [] };
        for (var i = 0; i < pids.length; i++) {
            var args = argumentsOf(pids[i]), owner = (File.status('/proc/' + pids[i]) || {}).owner;
            if (/\0-service\0run\0/.test(args)) running.service = true;
            if (!/\0-systray\0/.test(args)) continue;
            running.systray = true;
            if (owner !== undefined && running.systrayUsers.indexOf(String(owner)) < 0) running.systrayUsers.push(String(owner));
        }
        return running;
    }

    function waitForSystray(budget) {
        for (; budget > 0 && !runningPrograms().systray; budget -= 100) System.sleep(100);
        return runningPrograms().systray;
    }

    // The user gave up while an action ran: it stops where it can stop whole.
    function cancelled() {
        if (!Installer.cancelled) return false;
        Installer.fail('Installation cancelled');
        return true;
    }

    function waitForNone(budget) {
        for (; budget > 0; budget -= 100) {
            if (!installedProcesses().length) return true;
            System.sleep(100);
        }
        return !installedProcesses().length;
    }

    // Ends what still runs the old executable. The window and the systray
    // end by themselves on their signal files (the systray through its
    // restart script) within the budget; what is left is asked to end,
    // then forced.
    function stopInstalledProcesses() {
        if (waitForNone(STOP_BUDGET)) return true;
        signal(installedProcesses(), 'TERM');
        if (waitForNone(STOP_BUDGET)) return true;
        log("Unable to stop '{0}', use kill -KILL", installed(CORE_BINARY));
        signal(installedProcesses(), 'KILL');
        return waitForNone(STOP_BUDGET);
    }

    // A new file beside the old one, then renamed over it: a process that
    // still runs the old one keeps it, and a failure leaves it in place.
    function copyExecutable() {
        var target = installed(CORE_BINARY), part = installed(PART_FILE);
        for (var attempt = 1; attempt <= COPY_ATTEMPTS; attempt++) {
            if (File.copy(System.executable, part) && File.chmod(part, parseInt('755', 8)) &&
                File.rename(part, target)) return true;
            File.remove(part);
            log("Error: Copy of '{0}' to '{1}' failed (attempt {2})", options.binaryName, target, attempt);
            if (attempt < COPY_ATTEMPTS) System.sleep(500);
        }
        return false;
    }

    // A shell word that stands for the text as it is.
    function shellWord(text) {
        return "'" + String(text).replace(/'/g, "'\\''") + "'";
    }

    function restartSystrayScript() {
        return [
            '#!/bin/sh',
            'echo Restarting Notification Program...',
            'cd ' + shellWord(options.dirName) + ' || exit 1',
            'while [ ! -f updated ]; do sleep 0.5; done',
            'exec ' + shellWord(installed(CORE_BINARY)) + ' -systray'
        ].join('\n') + '\n';
    }

    function shortcut(labelKey, params, runas) {
        var link = S('{0}/{1} {2}.lnk', options.shortcutsFolder, label(labelKey), options.service.displayName);
        System.createLink({
            command: options.commandLine, params: params, link: link, runas: runas, iconPath: options.iconName,
            description: label(labelKey) + ' ' + options.service.displayName
        });
    }

    function writeUninstallRecord() {
        var path = options.regUninstallInfo, info = product();
        var values = {
            DisplayName: S('{manufacturer} {name} v{version}', info),
            DisplayIcon: options.commandLine,
            DisplayVersion: S('v{version}.{build}', info),
            Publisher: info.manufacturer,
            UninstallString: quoted(options.commandLine) + ' -uninstall'
        };
        for (var key in values) System.setRegistry({ root: 'HKEY_LOCAL_MACHINE', path: path, key: key, value: values[key] });
    }

    function themeIcon(size) {
        return S('{0}/{1}/apps/{2}.{3}', options.iconsFolder, size[0], options.iconName, size[1]);
    }

    // Every size the desktop may ask for: the menu shows the icon larger
    // than the 32 pixels the image has.
    function installThemeIcons() {
        THEME_ICONS.forEach(function (size) {
            var path = themeIcon(size), image = File.get(S('scripts/config/res/{mfg}.', product()) + size[1]);
            if (!File.createPath(File.pathInfo(path).dir) || !File.put(path, image)) log("Error while writing the icon '{0}'", path);
        });
    }

    function autostartEntry() {
        return S('{0}/{1}.lnk', env('TARVO_AUTOSTART_DIR', '/etc/xdg/autostart'), options.regSystrayLaunch.key);
    }

    // The account of a uid: {name, gid, home} from the password file.
    function account(uid) {
        var lines = File.get('/etc/passwd').split('\n');
        for (var i = 0; i < lines.length; i++) {
            var fields = lines[i].split(':');
            if (fields.length >= 7 && fields[2] === uid) return { name: fields[0], gid: fields[3], home: fields[5] };
        }
        return null;
    }

    // The user who asked for the elevation, never root, with a display.
    function invokingUser() {
        return desktopUser(env('PKEXEC_UID', env('SUDO_UID', '')));
    }

    // The account of a uid that the desktop programs may run as: never
    // root, and with a display.
    function desktopUser(uid) {
        if (!/^\d+$/.test(uid)) return { reason: 'no invoking user (PKEXEC_UID or SUDO_UID)' };
        if (Number(uid) === 0) return { reason: 'the user is root' };
        if (!env('DISPLAY', '')) return { reason: 'no display (DISPLAY)' };
        var entry = account(uid);
        if (!entry) return { reason: S('no account for uid {0}', uid) };
        entry.uid = uid;
        return entry;
    }

    // A desktop program of the package started as the invoking user, with
    // a clean environment that holds the display.
    function startAsUser(user, switchName) {
        var parts = [
            '/usr/bin/setpriv', '--reuid=' + user.uid, '--regid=' + user.gid, '--init-groups',
            '/usr/bin/env', '-i', 'PATH=/usr/bin:/bin', 'HOME=' + user.home, 'USER=' + user.name,
            'DISPLAY=' + env('DISPLAY', ''), 'XDG_RUNTIME_DIR=/run/user/' + user.uid
        ];
        if (env('XAUTHORITY', '')) parts.push('XAUTHORITY=' + env('XAUTHORITY', ''));
        parts.push(options.commandLine, switchName);
        for (var i = 0; i < parts.length; i++) parts[i] = quoted(parts[i]);
        log("Launch '{0}' as user {1}", switchName, user.name);
        System.exec(parts.join(' '), options.dirName);
    }

    // The users whose systrays the installer stopped, as desktopUser gives them.
    function previousSystrayUsers(stopped) {
        var users = [], uids = stopped ? stopped.systrayUsers : [];
        for (var i = 0; i < uids.length; i++) users.push(desktopUser(uids[i]));
        return users;
    }

    // A systray as each user given (one without a uid gives the reason it
    // cannot), unless one runs already.
    function startSystrays(users) {
        if (runningPrograms().systray) {
            log('Systray already running');
            return;
        }
        for (var i = 0; i < users.length; i++) {
            if (users[i].uid) startAsUser(users[i], '-systray');
            else log('Systray not started: {0}', users[i].reason);
        }
    }

    // The package members the installation unpacked into the folder.
    function unpackedMembers() {
        var fsd = System.package && System.package.afs ? System.package.afs.fsd : {}, names = [];
        for (var name in fsd) if (fsd[name].extract) names.push(name);
        return names;
    }

    // Everything the installer puts into the folder, by name, and the
    // folders that hold them, deepest first: nothing else is removed.
    function installedFiles() {
        var files = [CORE_BINARY, PART_FILE, LOG_FILE].concat(SIGNAL_FILES, unpackedMembers()), folders = [];
        for (var i = 0; i < files.length; i++) {
            var folder = File.pathInfo(files[i]).dir;
            if (folder != '.' && folders.indexOf(folder) < 0) folders.push(folder);
        }
        folders.sort(function (a, b) { return b.split('/').length - a.split('/').length; });
        return { files: files, folders: folders };
    }

    // The files the agent writes into the install folder's data/, by name:
    // its settings and the copies a product configuration keeps of them,
    // the status dump, the certificate and its key, and the logs.
    function agentDataFiles() {
        var data = installed('data'), app = { appPath: options.dirName, date: '' }, files = [], i;
        var listed = File.getFileList(data), logs = S(Settings.get('logs/path'), app);
        var logFolder = File.pathInfo(logs).dir, logName = LogFile.namePattern({ filePath: Settings.get('logs/path') });
        files.push(data + '/config.json', S(Settings.get('acquisition/dump/path'), app));
        files.push(installed(Settings.get('httpServers/http/cert', 'data/server.pem')));
        files.push(installed(Settings.get('httpServers/http/key', 'data/server.key')));
        for (var path in listed) if (/^config_[0-9a-f]{4}\.json$/.test(File.pathInfo(path).file)) files.push(path);
        var logFiles = File.getFileList(logFolder);
        for (path in logFiles) if (logName.test(File.pathInfo(path).file)) files.push(path);
        for (i = 0; i < files.length; i++) if (files[i].indexOf(data + '/') !== 0) files.splice(i--, 1);
        return { files: files, folders: [logFolder, data] };
    }

    // What the agent wrote, by name, and then the folders left empty: a file
    // that anything else put there stays, and so does the folder holding it.
    function removeAgentData() {
        var own = agentDataFiles(), i;
        for (i = 0; i < own.files.length; i++) {
            File.remove(own.files[i]);
            File.removeLeftovers(own.files[i]);
        }
        for (i = 0; i < own.folders.length; i++) File.removeDir(own.folders[i]);
        File.removeDirectory(options.appDataFolder + '/registry');
        File.removeDir(options.appDataFolder);
    }

    // Waits for the uninstaller to end (at most a minute), then removes what
    // it could not remove while it ran, the folders left empty and itself.
    function cleanupScript() {
        var app = options.dirName, group = File.pathInfo(app).dir, own = installedFiles(), i;
        var files = [], folders = [];
        for (i = 0; i < own.files.length; i++) files.push(shellWord(app + '/' + own.files[i]));
        for (i = 0; i < own.folders.length; i++) folders.push(shellWord(app + '/' + own.folders[i]));
        return [
            '#!/bin/sh',
            'i=0',
            'while kill -0 ' + System.getPID() + ' 2>/dev/null && [ $i -lt ' + CLEANUP_WAIT_SECONDS * 10 + ' ]; do',
            '    sleep 0.1',
            '    i=$((i + 1))',
            'done',
            'rm -f ' + files.join(' '),
            'rmdir ' + folders.concat(shellWord(app), shellWord(group)).join(' ') + ' 2>/dev/null',
            'rm -rf "$(dirname "$0")"'
        ].join('\n') + '\n';
    }

    // The folder the uninstall record names, as its real path; false when
    // there is no record.
    function recordedInstallation() {
        var command = System.getRegistry({
            root: 'HKEY_LOCAL_MACHINE', path: options.regUninstallInfo, key: 'UninstallString', def: ''
        });
        var program = /^"([^"]+)"/.exec(String(command || ''));
        return program ? File.realPath(File.pathInfo(program[1]).dir) : false;
    }

    var actions = {
        configure: function () {
            var info = product();
            options.coreBinary = CORE_BINARY;
            // The working folder is a real path: its backslashes are its own.
            options.cwd = File.getCurrentWorkingDir();
            // The folder named, as it is named: a backslash is a character of its name here.
            var path = options.path ? String(options.path) : S('/opt/{manufacturer}/{name}', info);
            // Relative paths (those beginning with a dot among them) start at the working folder.
            options.dirName = plainPath(path.charAt(0) == '/' ? path : options.cwd + '/' + path);
            options.launchUrl = S('http://127.0.0.1:{0}/index.html', Settings.get('httpServers/http/port', 4679));
            options.regInstallPath = registry('HKEY_LOCAL_MACHINE', 'SOFTWARE\\{manufacturer}\\{name}', 'InstallPath');
            options.regInstallPath.def = options.dirName + S('/{manufacturer}/{name}', info);
            options.regUninstallInfo = S('SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{manufacturer} {name}', info);
            options.regSystrayLaunch = registry('HKEY_LOCAL_MACHINE', 'SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run',
                S('{manufacturer} Systray Launcher', info));
            // A crashed agent is started again after a minute: one crash must
            // not leave the machine unprotected until the next boot.
            options.service = {
                serviceName: System.service.getName(),
                displayName: S('{manufacturer} {name}', info),
                description: S('{manufacturer} {name} v{version}', info),
                onErrorRestartDelay: 60000, manualStart: 0, interactive: 0
            };
            options.shortcutsFolder = env('TARVO_APPLICATIONS_DIR', '/usr/share/applications') + S('/{manufacturer}/{name}', info);
            options.iconsFolder = env('TARVO_ICONS_DIR', '/usr/share/icons') + '/hicolor';
            options.iconName = options.service.serviceName;
            options.shortcutsRunAs = true;
            options.appDataFolder = System.getSysInfo('APPDATA') + S('/{mfg}-{code}', info);
            options.commandLine = installed(CORE_BINARY);
            log('OSVersion: {0}', System.os);
        },

        runThread: function (action) {
            return System.createThread(S('Installer.runAction("{0}")', action));
        },

        install: function () {
            var actions = Installer.actions;
            actions.configure();
            log('Installer configuration: {0:1}', options);
            if (!createInstallFolder() || cancelled()) return false;
            options.replaced = recordedInstallation();
            // From here on, whichever way the installer ends, these run again.
            options.stopped = runningPrograms();
            if (!System.controlService('SERVICE_STOP', options.service)) log('Error: Unable to stop service');
            writeSignal('stop_display', '');
            log('Create systray restarting batch file...');
            writeSignal('restart_systray.sh', restartSystrayScript(), parseInt('755', 8));
            if (!stopInstalledProcesses()) {
                Installer.fail("Unable to stop '{0}'", installed(CORE_BINARY));
                return false;
            }
            if (cancelled()) return false;

            Installer.setStep('next');
            if (options.mode == 'gui') Widget.show(Widget.cmpList['progress-info-2'], true);
            log("Extract files to '{0}'", options.dirName);
            // Each unpacked file is logged, and the copy line stays up long enough to be read.
            Logger.setModules('+File');
            System.sleep(2000);
            // From the file started: its name may hold another one by now.
            File.unpack(System.executable, '*', options.dirName);
            if (!copyExecutable()) {
                Installer.fail("Unable to copy '{0}' after {1} attempts", options.binaryName, COPY_ATTEMPTS);
                return false;
            }
            writeSignal('updated', 'OK');
            installThemeIcons();
            options.regInstallPath.value = options.dirName;
            System.setRegistry(options.regInstallPath);

            options.service.commandLine = quoted(options.commandLine) + ' -service run';
            log('Install service...');
            if (System.controlService('SERVICE_INSTALL', options.service)) log('Service installed: {0:1}', options.service);
            else log('Error while creating/configuring service');
            log("Folder '{0}' stays root's alone: no access rights to grant", options.dirName);
            log("The service runs as root: no shutdown right to grant");

            log('Install USB drivers...');
            include('scripts/libs/core/usb.js');
            var previous = File.getCurrentWorkingDir();
            File.changeDir(options.dirName);
            if (USB) USB.install();
            File.changeDir(previous);

            options.regSystrayLaunch.value = quoted(options.commandLine) + ' -systray';
            System.setRegistry(options.regSystrayLaunch);
            File.createPath(File.pathInfo(autostartEntry()).dir);
            System.createLink({ command: options.commandLine, params: '-systray', link: autostartEntry(),
                description: options.regSystrayLaunch.key, iconPath: options.iconName });

            log("Create shortcuts in '{0}'...", options.shortcutsFolder);
            File.createPath(options.shortcutsFolder);
            log("Create launcher shortcut to '{0}'...", options.launchUrl);
            shortcut('/Install/Open', '-open', false);
            log("Create service Start/Stop shortcuts to '{0}'...", options.service.serviceName);
            shortcut('/Install/Start', '-service start', options.shortcutsRunAs);
            shortcut('/Install/Stop', '-service stop', options.shortcutsRunAs);

            System.setRegistry({ root: 'HKEY_CLASSES_ROOT', path: 'Applications\\' + CORE_BINARY, key: 'IsHostApp', value: '' });
            log("Create uninstaller shortcut in 'Add/Remove Programs'...");
            writeUninstallRecord();
            log('Lookup for proxy configuration...');
            log('Product configuration done');
            Installer.setStep('next');
            return true;
        },

        launch: function () {
            Installer.setStep('next');
            if (File.status(installed('updated'))) {
                System.sleep(3000);
                Installer.actions.removeSignals();
            }
            var user = invokingUser(), users = user.uid ? [user] : previousSystrayUsers(options.stopped);
            if (!user.uid) log(users.length ? 'The display is not opened: {0}' : 'Launch of the systray and the display skipped: {0}', user.reason);
            startSystrays(users);
            var port = agentPort();
            if (portTaken(port))
                Installer.notice('Port {0} is taken by another program: the agent serves its web page and requests once it is free', port);
            log('Launch service {0:1}', options.service);
            log('Service launched: {0:1}', System.controlService('SERVICE_START', options.service));
            options.stopped = null;
            if (user.uid && options.mode != 'silent') startAsUser(user, '-open');
            System.sleep(500);
            Installer.run = false;
            Installer.setStep('done');
            return true;
        },

        // Only the installation the uninstall record names, never a folder
        // the uninstaller merely runs in.
        uninstall: function () {
            var actions = Installer.actions;
            actions.configure();
            options.dirName = options.cwd;
            options.commandLine = installed(CORE_BINARY);
            var recorded = recordedInstallation();
            if (recorded && recorded !== File.realPath(options.cwd)) {
                Installer.fail("Uninstall refused: '{0}' is not the recorded installation ('{1}')", options.cwd, recorded);
                return false;
            }
            // An uninstall that stopped half-way can be finished: what the
            // installation put into the system goes, and no folder is touched.
            options.unrecorded = !recorded;
            if (!recorded)
                Installer.notice('No installation is recorded: the service, the udev rule and the menu and autostart entries are removed, every folder stays');
            Installer.setStep('next');
            try {
                System.delRegistry({ root: 'HKEY_LOCAL_MACHINE', path: options.regUninstallInfo, key: '' });
                System.delRegistry({ root: 'HKEY_CLASSES_ROOT', path: 'Applications\\' + CORE_BINARY, key: '' });
                System.delRegistry(options.regSystrayLaunch);
                System.delRegistry(options.regInstallPath);
            } catch (error) {
                log('Error while removing registry entries: {0}', error.message);
            }
            File.remove(autostartEntry().replace(/\.lnk$/, '.desktop'));
            if (recorded) {
                writeSignal('stop_systray', '');
                writeSignal('stop_display', '');
            }
            try {
                System.controlService('SERVICE_STOP', options.service);
                System.controlService('SERVICE_UNINSTALL', options.service);
            } catch (error) {
                log('Error while stopping or removing service: {0}', error.message);
            }
            log("Remove shortcuts in '{0}'", options.shortcutsFolder);
            File.removeDirectory(options.shortcutsFolder);
            THEME_ICONS.forEach(function (size) { File.remove(themeIcon(size)); });
            if (recorded && Installer.ask('/Uninstall/RemoveUserFilesTitle', '/Uninstall/RemoveUserFiles', ['YES', 'NO'], 'YES') == 'YES')
                removeAgentData();
            log('Remove USB drivers');
            include('scripts/libs/core/usb.js');
            if (typeof USB != 'undefined' && USB) USB.uninstall();
            System.sleep(3000);
            log('Product uninstalled');
            Installer.setStep('next');
            return true;
        },

        // The script goes into a fresh folder of root's alone, so no one can
        // put their own there or replace it before it runs.
        finalize: function () {
            Installer.setStep('done');
            // A developer build on its own tree keeps it whole.
            if (startup.devMode) {
                Installer.notice('Developer mode: {0} kept', options.dirName);
            } else if (options.unrecorded) {
                log('No installation was recorded: no folder to clean up');
            } else {
                var folder = File.makePrivateFolder(), script = folder + '/cleanup.sh';
                if (folder && File.put(script, cleanupScript(), parseInt('700', 8))) {
                    log('Launch final cleanup batch file...');
                    System.exec(S("/bin/sh {0}", quoted(script)), '/');
                } else {
                    log('Error: Unable to write the clean-up script');
                }
            }
            Installer.run = false;
            return true;
        },

        // After the installation's programs were stopped, an installer that
        // ends before its launch (closed, cancelled, failed) starts those that
        // ran before again: the new ones when the copy was made, else the old.
        restoreStopped: function () {
            var stopped = options.stopped;
            options.stopped = null;
            if (!stopped || (!stopped.service && !stopped.systray)) return;
            var text = 'The installer ended before it started the software: what ran before runs again';
            log(text);
            if (options.mode != 'gui') System.print(text);
            // The systray that took the restart order waits for this file.
            if (stopped.systray && signalsWritten['restart_systray.sh'] && !File.status(installed('updated')))
                writeSignal('updated', 'OK');
            // One that was ended without taking the order starts as its user.
            if (stopped.systray && !waitForSystray(3000)) startSystrays(previousSystrayUsers(stopped));
            if (stopped.service) log('Service started again: {0:1}', System.controlService('SERVICE_START', options.service));
        },

        removeSignals: function () {
            var names = Object.keys(signalsWritten);
            if (!names.length) return;
            log("Remove temporary 'signal' files");
            for (var i = 0; i < names.length; i++) File.remove(installed(names[i]));
            signalsWritten = {};
        },

        cancel: function () {
            if (Installer.ask('/Install/CancelBoxTitle', '/Install/CancelBoxMsg', ['YES', 'NO'], 'YES') == 'YES') {
                Installer.cancelled = true;
                Installer.run = false;
            }
        }
    };

    return { actions: actions };
})
