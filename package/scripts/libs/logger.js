// The logging framework of every role: $log(module, message, params) goes
// to each registered logger (console, rotating file, script hook). Sources
// included after Logger.init get the params of their $log calls filled in
// from the message's placeholders.
include('scripts/libs/codecs.js');

var Logger = {
    loggers: {},
    // Module name -> whether its lines are written; no inherited names.
    modules: Object.create(null),
    // The optional third part is "?" rather than "*": the same matches
    // without backtracking over every comma of a long line.
    parseLogs: /\$log\s*\(([^,]+),\s*"((?:\\\"|[^\"])+)"(,\s*.*)?\)/g,
    parseFields: String.format.reFields,
    baseTime: Date.now(),
    initialized: false,
    FLUSH_DELAY: 500,

    log: function (module, message, params) {
        if (!this.check(module)) return;
        var record = { date: Date.now(), module: module, message: message, params: params };
        for (var id in this.loggers) {
            var logger = this.loggers[id];
            if (typeof logger.sendLog != 'function') continue;
            logger.lock.lock();
            try {
                logger.sendLog(record);
            } finally {
                logger.lock.unlock();
            }
        }
    },

    // Every $log call asks, also for lines that are off: the answer is
    // kept, a debug module's "off" too (setModules starts those afresh).
    check: function (module) {
        var on = this.modules[module];
        if (on === undefined) on = this.modules[module] = String(module).charAt(0) != '+';
        return on;
    },

    // "+Name" enables a debug module, "-Name" cancels an earlier "+Name" of
    // the same list; debug modules not listed are off.
    setModules: function (moduleList) {
        var modules = Object.create(null);
        for (var name in this.modules) if (name.charAt(0) != '+') modules[name] = this.modules[name];
        var items = String(moduleList === undefined || moduleList === null ? '' : moduleList).split(',');
        for (var i = 0; i < items.length; i++) {
            var first = items[i].charAt(0);
            if (first == '+') modules[String.trim(items[i])] = true;
            else if (first == '-') delete modules['+' + String.trim(items[i].substr(1))];
        }
        this.modules = modules;
    },

    getLog: function (format, log) {
        if (!format || !log) return 'Logger.getLog call error from ' + getCallStack();
        var baseTime = this.baseTime;
        return format.replace(/\{(\w+)\}/g, function (field, name) {
            switch (name) {
            case 'date':
                return new Date(log.date).format();
            case 'time':
                return String.leftPad(((log.date - baseTime) / 1000).toFixed(3), 9, '0');
            case 'module':
                return String.rightPad(log.module, 16, ' ');
            case 'message':
                return log.params !== undefined ? S(log.message, log.params) : log.message;
            }
            return 'undefined';
        });
    },

    parseFile: function (code) {
        if (!code) return code;
        var fields = this.parseFields.source;
        return code.replace(new RegExp(this.parseLogs.source, 'g'), function (call, module, message, rest) {
            if (rest) return '$log(' + module + ', "' + message + '"' + rest + ')';
            var entries = [], placeholders = new RegExp(fields, 'g'), match;
            while ((match = placeholders.exec(message)) !== null)
                entries.push('"' + match[1] + '": ' + match[1].replace(/\\"/g, '"'));
            return '$log(' + module + ', "' + message + '"' + (entries.length ? ', {' + entries.join(', ') + '}' : '') + ')';
        });
    },

    setLogger: function (config) {
        var logger = this.loggers[config.id];
        if (logger) {
            // The record keeps its file, functions and lock; the new fields update it.
            for (var field in config) logger[field] = merge(logger[field], config[field]);
        } else {
            logger = config;
            Object.defineProperty(logger, 'lock', { value: new Mutex(), enumerable: false });
        }
        switch (logger.type) {
        case 'FILE':
            this.setFileLogger(logger);
            break;
        case 'CON':
            // The line's bytes go out as they are: the terminal speaks UTF-8.
            logger.sendLog = function (log) {
                System.print(Logger.getLog(this.format, log));
            };
            break;
        case 'HOOK':
            logger.sendLog = function (log) {
                try {
                    this.hook(log);
                } catch (e) {
                    System.print(S("Logger Hook Error: '{e}'", { e: e }));
                }
            };
            break;
        }
        $log('+Logger', "Logger set: '{logger:2}'", { logger: logger });
        if (logger.type == 'VOID') {
            if (this.loggers[logger.id]) {
                this.loggers[logger.id].logFlusherRun = false;
                delete this.loggers[logger.id];
            }
        } else {
            this.loggers[logger.id] = logger;
        }
    },

    setFileLogger: function (logger) {
        if (logger.useStack && !logger.stack) {
            logger.stack = [];
            logger.sendLog = function (log) {
                this.stack.push(Logger.getLog(this.format, log));
            };
        }
        if (logger.logFilePath || !logger.filePath) return;
        LogFile.create(logger);
        if (!logger.useStack) {
            logger.sendLog = function (log) {
                LogFile.rotateIfFull(this);
                LogFile.append(this, Logger.getLog(this.format, log) + '\n');
            };
        } else if (!logger.flush) {
            logger.flush = function () {
                if (!this.stack.length) return;
                var lines = this.stack;
                this.stack = [];
                LogFile.rotateIfFull(this);
                LogFile.append(this, lines.join('\n') + '\n');
            };
            LogFile.startFlusher(logger);
        }
    },

    init: function () {
        if (this.initialized) return;
        this.initialized = true;
        this.baseTime = Date.now();
        // The new include keeps the built-in one's list and its once-only guard.
        var builtin = include;
        global.include = function (fileName) {
            builtin.once(fileName, function () {
                System.evaluate(fileName, Logger.parseFile(load(fileName).content));
                if (fileName == 'scripts/libs/core/file.js' || File.eval) File.eval = Logger.evalFile;
            });
        };
        include.list = builtin.list;
        include.once = builtin.once;
    },

    // File.eval once the logger runs: the file's $log calls are rewritten first.
    evalFile: function (fileName) {
        var name = typeof Codecs != 'undefined' ? Codecs.Utf8.decode(fileName) : fileName;
        return System.evaluate(name, Logger.parseFile(File.get(fileName)));
    },

    stop: function () {
        var flushing = false;
        for (var id in this.loggers) {
            if (this.loggers[id].logFlusherRun) flushing = true;
            this.loggers[id].logFlusherRun = false;
        }
        if (flushing) System.sleep(this.FLUSH_DELAY);
    }
};

function $log(module, message, params) {
    Logger.log(module, message, params);
}

// The files of FILE loggers: creation, appending and rotation.
var LogFile = {
    // The name part that {date} gives: local time as YYYYMMDD_HHMMSS.
    DATE_PATTERN: '\\d{8}_\\d{6}',

    dateText: function (date) {
        function two(n) { return String.leftPad(n, 2, '0'); }
        return date.getFullYear() + two(date.getMonth() + 1) + two(date.getDate()) + '_' +
            two(date.getHours()) + two(date.getMinutes()) + two(date.getSeconds());
    },

    // Logs name devices, users and paths: only root and the logger's
    // group read them.
    FILE_MODE: parseInt('640', 8),
    FOLDER_MODE: parseInt('750', 8),
    // Files made in the folder take its group.
    GROUP_FOLDER_MODE: parseInt('2750', 8),
    CHGRP: '/bin/chgrp',

    // Creates (or truncates) the logger's next file.
    create: function (logger) {
        var path = S(logger.filePath, { appPath: File.getCurrentWorkingDir(), date: this.dateText(new Date()) });
        logger.logFilePath = Codecs.Utf8.decode(path);
        logger.dir = File.pathInfo(logger.logFilePath).dir;
        if (!File.status(logger.dir)) this.createFolder(logger.dir, logger.group);
        new File(logger.logFilePath, this.mode(logger, 'wb')).close();
        File.chmod(logger.logFilePath, this.FILE_MODE);
    },

    // A folder that is there already keeps its modes: it may be shared.
    createFolder: function (dir, group) {
        File.createPath(dir);
        File.chmod(dir, this.giveGroup(dir, group) ? this.GROUP_FOLDER_MODE : this.FOLDER_MODE);
    },

    // False when there is no such group: the folder stays root's alone.
    giveGroup: function (dir, group) {
        if (!group || (dir + group).indexOf('"') >= 0) return false;
        var result = System.exec(this.CHGRP + ' "' + group + '" "' + dir + '"', undefined, 1);
        return !!result && result.returnValue === 0;
    },

    // noFollow: the log is never written through a link put in its place.
    mode: function (logger, mode) {
        return logger.noFollow ? mode + 'n' : mode;
    },

    append: function (logger, text) {
        var file = new File(logger.logFilePath, this.mode(logger, 'ab'));
        file.write(text);
        file.close();
    },

    // Only names that the logger's own template gives are its logs: a log
    // folder shared with other files loses none of them.
    namePattern: function (logger) {
        var parts = File.pathInfo(logger.filePath).file.split('{date}');
        for (var i = 0; i < parts.length; i++) parts[i] = parts[i].replace(/[\\^$.*+?()[\]{}|\/]/g, '\\$&');
        return new RegExp('^' + parts.join(this.DATE_PATTERN) + '$');
    },

    rotateIfFull: function (logger) {
        if (!logger.logFilePath || !(logger.maxSize > 0)) return;
        var status = File.status(logger.logFilePath);
        if (!status || status.size < logger.maxSize) return;
        if (logger.backupCount > 0) this.removeOldest(logger);
        this.create(logger);
    },

    // Makes room for the log about to be created: backupCount logs are kept
    // with it, the current one among them and never removed.
    removeOldest: function (logger) {
        var pattern = this.namePattern(logger), files = File.getFileList(logger.dir), logs = [], count = 0;
        var current = File.pathInfo(logger.logFilePath).file;
        for (var path in files) {
            var name = File.pathInfo(path).file;
            if (!pattern.test(name)) continue;
            count++;
            if (name != current) logs.push({ path: path, time: files[path].time });
        }
        logs.sort(function (a, b) { return a.time - b.time; });
        for (var i = 0; count >= logger.backupCount && i < logs.length; i++, count--) File.remove(logs[i].path);
    },

    startFlusher: function (logger) {
        ThreadPool.run(function () {
            $log('Logger', "Launch log flush thread for logger: '{id}' to file '{logFilePath}'", logger);
            logger.logFlusherRun = true;
            while (logger.logFlusherRun) {
                System.sleep(Logger.FLUSH_DELAY);
                logger.lock.lock();
                try {
                    logger.flush();
                } finally {
                    logger.lock.unlock();
                }
            }
        });
    }
};

Logger.init();
