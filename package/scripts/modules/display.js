// The UI window process: the agent's web UI in a window of its own, placed
// where the user's state file says, obeying the signal files; without a web
// view the page opens in the default browser.
include('scripts/libs/store.js');
include('scripts/libs/modules.js');

var Display = {
    WIDTH: 900,
    HEIGHT: 800,
    SYSTRAY_PERIOD: 20,
    // Absolute, so that nothing planted beside the executable runs instead.
    MKDIR: '/bin/mkdir',
    CHMOD: '/bin/chmod',
    STAT: '/usr/bin/stat',
    ID: '/usr/bin/id',
    PGREP: '/usr/bin/pgrep',

    view: undefined,
    url: '',
    stateFolder: '',
    stateFile: '',
    workFolder: '',
    lastSystrayLook: 0,
    startTime: 0,

    // The user's own state folder ($XDG_STATE_HOME/<mfg>-<code>).
    userStateFolder: function (product) {
        var env = typeof envp != 'undefined' ? envp : {};
        var base = env.XDG_STATE_HOME || (env.HOME || '') + '/.local/state';
        return File.normalize(base + '/' + S('{mfg}-{code}', product), '/');
    },

    // The folder, made when missing, must be a real directory of this user
    // that no one else can enter: only then is the state file written there.
    secureFolder: function (folder) {
        if (folder.indexOf('"') >= 0 || folder.charAt(0) != '/') return false;
        System.exec(S('{0} -p -m 0700 -- "{1}"', this.MKDIR, folder), undefined, 1);
        var uid = this.userId();
        var state = System.exec(S('{0} -c %F:%u:%a "{1}"', this.STAT, folder), undefined, 1);
        if (!uid || !state || state.returnValue !== 0) return false;
        var fields = String(state.stdout).replace(/\s+$/, '').split(':');
        if (fields[0] != 'directory' || fields[1] != uid) return false;
        if (fields[2] != '700') System.exec(S('{0} 0700 "{1}"', this.CHMOD, folder), undefined, 1);
        return true;
    },

    // This process's user id as text; empty when it cannot be learnt.
    userId: function () {
        var uid = System.exec(this.ID + ' -u', undefined, 1);
        return uid && uid.returnValue === 0 ? String(uid.stdout).replace(/\s+$/, '') : '';
    },

    // True when a systray of this executable already runs for this user:
    // the tray needs no second icon.
    systrayRunning: function () {
        var pattern = '^' + this.executable().replace(/[\\^$.*+?()[\]{}|]/g, '\\$&') + ' -systray$';
        var found = System.exec(S('{0} -U {1} -f {2}', this.PGREP, this.userId(), System.quoteArgument(pattern)), undefined, 1);
        return !!found && found.returnValue === 0;
    },

    loadState: function (stateFile) {
        var state = File.status(stateFile) ? Store.load(stateFile, 'config') : null;
        if (!state || typeof state != 'object') Store.set('config', { posX: 100, posY: 100 });
    },

    saveState: function () {
        if (this.stateFile) File.put(this.stateFile, JSON.stringify(Store.get('config', {}), null, 2));
    },

    // The product's icon from the package; a missing one fails the window.
    loadIcon: function (product) {
        Widget.init();
        var path = S('scripts/config/res/{mfg}.png', product);
        var png = File.get(path);
        if (!png) throw new Error(S("no icon '{0}'", path));
        return Widget.loadIcon(png);
    },

    init: function () {
        this.startTime = Date.now();
        try {
            Modules.loadSettings();
            var product = Settings.get('product', {});
            this.url = S('http://127.0.0.1:{0}/', Settings.get('httpServers/http/port', 4679));
            this.stateFolder = this.userStateFolder(product);
            var user = String(System.getSysInfo('USERNAME')).replace(/[^A-Za-z0-9._-]/g, '_');
            var stateFile = S('{0}/{1}.{2}.json', this.stateFolder, product.code, user);
            this.stateFile = '';
            this.loadState(stateFile);
            $log('Display', 'Display config: {0:1}', this);
            var state = Store.get('config');
            this.view = new WebView({
                title: S('{manufacturer} {name}', product), url: this.url,
                x: state.posX, y: state.posY, w: this.WIDTH, h: this.HEIGHT, icon: this.loadIcon(product)
            });
            this.workFolder = File.getCurrentWorkingDir();
            if (this.secureFolder(this.stateFolder)) {
                this.stateFile = stateFile;
                File.removeLeftovers(stateFile);
            } else {
                $log('Display', "Error: the state folder '{folder}' is not this user's own", { folder: this.stateFolder });
            }
            Store.set('config/show', true);
            Store.set('config/pid', System.getPID());
            this.saveState();
            return true;
        } catch (error) {
            $log('Display', "No window ({message}): opening '{url}' in the browser", { message: error.message, url: this.url });
            System.open(this.url);
            return false;
        }
    },

    run: function () {
        if (!this.init()) return;
        System.createThread('Display.watch()');
        $log('Display', 'Create main frame');
        this.view.run();
        $log('Display', 'Close...');
        var state = Store.get('config', {});
        delete state.pid;
        state.show = false;
        Store.set('config', state);
        this.saveState();
    },

    executable: function () {
        var path = String(argv[0]);
        return path.charAt(0) == '/' ? path : File.normalize(this.workFolder + '/' + path, '/');
    },

    signal: function (folder, name) {
        return File.normalize(folder + '/' + name, '/');
    },

    // At most one signal a second, the first of stop, popup and systray.
    watch: function () {
        var stop = this.signal(this.workFolder, 'stop_display');
        var popup = this.signal(this.stateFolder, 'popup_display');
        var systray = this.signal(this.workFolder, 'start_systray');
        File.remove(popup);
        File.remove(stop);
        for (;;) {
            System.sleep(1000);
            if (File.writtenSince(stop, this.startTime)) {
                $log('Display', 'Stop Display...');
                File.remove(stop);
                this.view.close();
            } else if (File.status(popup)) {
                $log('Display', 'Popup Display');
                File.remove(popup);
                this.view.show(1);
                this.view.setWindowTop();
            } else if (File.status(systray)) {
                var now = Date.now() / 1000;
                // Looked at once a period, whether a systray was started or found running.
                if (this.lastSystrayLook && now - this.lastSystrayLook <= this.SYSTRAY_PERIOD) continue;
                this.lastSystrayLook = now;
                if (!this.systrayRunning()) System.exec(System.quoteArgument(this.executable()) + ' -systray');
            }
        }
    }
};
