// The headless interface back end from a test: control lines in, the call
// log out. Included before the first Widget call, which reads the settings.
var UiTest = {
    controlFile: File.getCurrentWorkingDir() + '/ui_control.txt',
    logFile: File.getCurrentWorkingDir() + '/ui_log.txt',

    // Appends control lines; the back end reads them as they arrive.
    control: function () {
        var file = new File();
        file.open(UiTest.controlFile, 'ab');
        for (var i = 0; i < arguments.length; i++) file.write(arguments[i] + '\n');
        file.close();
    },

    // The log lines written since the last call (all of them the first time).
    logOffset: 0,
    newLog: function () {
        var text = File.get(UiTest.logFile) || '';
        var fresh = text.substring(UiTest.logOffset);
        UiTest.logOffset = text.length;
        return fresh ? fresh.replace(/\n$/, '').split('\n') : [];
    },

    // Log lines that start with the prefix.
    linesStarting: function (lines, prefix) {
        return lines.filter(function (line) { return line.indexOf(prefix) === 0; });
    },

    // Delivers every event queued so far: a marker event goes last, and the
    // loop runs until the marker came through.
    drain: function () {
        if (!UiTest.marker) UiTest.marker = Widget.create({ type: 'Component', show: false });
        UiTest.control('minimize ' + UiTest.marker);
        var text = 'event Widget.onEvent({hWnd: ' + UiTest.hex(UiTest.marker) + ", msg: 'MINIMIZE'})";
        for (var seen = false; !seen;) {
            Widget.eventLoop();
            seen = (File.get(UiTest.logFile) || '').indexOf(text, UiTest.logOffset) >= 0;
        }
        UiTest.newLog();
    },

    // The handle as an event text prints it.
    hex: function (handle) {
        var digits = (handle >>> 0).toString(16).toUpperCase();
        while (digits.length < 16) digits = '0' + digits;
        return '0x' + digits;
    }
};

System.setEnv('TARVO_UI_BACKEND', 'headless');
System.setEnv('TARVO_UI_CONTROL', UiTest.controlFile);
System.setEnv('TARVO_UI_LOG', UiTest.logFile);
File.put(UiTest.controlFile, '');
File.put(UiTest.logFile, '');
