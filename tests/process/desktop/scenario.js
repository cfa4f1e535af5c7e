// The desktop scenario under a virtual display, run as scripts/startup.js:
// a window with drawn text and an image, then the systray frame with the
// agent's answers played by a stand-in client. The shell side clicks and
// takes the screenshots; files in the working folder pass the turns.
include('scripts/libs/codecs.js');
include('scripts/libs/json.js');
include('scripts/libs/utils.js');
include('scripts/libs/logger.js');
include('scripts/libs/core/file.js');
include('scripts/libs/core/system.js');

var answers = [];
function HttpClient() {}
HttpClient.prototype.post = function () {
    return answers.length ? answers.shift() : { status: '503' };
};
function protection(state) {
    return { status: '200', data: JSON.stringify({ protection: { state: state } }) };
}
function note(text) {
    var file = new File();
    file.open('scenario.log', 'ab');
    file.write(text + '\n');
    file.close();
}
System.open = function (file, params) {
    note('open ' + params);
    return true;
};

include('scripts/modules/systray.js');
Systray.init();
note('init ' + Systray.widgets);

var frame = { id: 'window', type: 'Frame', title: 'Tarvo', x: 0, y: 0, w: 300, h: 120, show: false };
Widget.build(frame);
Widget.build({ id: 'right', type: 'Component', x: 0, y: 0, w: 100, h: 40, text: 'Tarvo', textPosX: 0, textStyle: 'BRI',
    textSize: 20, textColor: 0x007BC1 }, frame);
Widget.build({ id: 'centre', type: 'Component', x: 0, y: 50, w: 100, h: 40, text: 'HHH', textPosX: 0, textStyle: 'BC',
    textSize: 20 }, frame);
Widget.build({ id: 'picture', type: 'Component', x: 120, y: 0, w: 64, h: 64, image: 'scripts/config/systray/status_onbat-060-b.png' }, frame);
Widget.build({ id: 'wrapped', type: 'Component', x: 200, y: 0, w: 90, h: 80, text: 'HHH HHH HHH HHH', textPosX: 0,
    textStyle: 'W', textSize: 14 }, frame);

// Shown from a pool thread while this one waits in the loop.
System.createThread("Widget.show({hWnd: " + frame.hWnd + "}, true); File.put('shown', '1');");

Widget.build(Systray.systrayFrame);
Systray.systrayFrame.delay = 0;
Systray.isRunning = true;

// The agent's states, one per signal file from the shell side.
var steps = { mains: { onBattery: 0, remainingCapacity: 100 }, battery: { onBattery: 1, remainingCapacity: 57 } };
while (Systray.isRunning) {
    Widget.eventLoop();
    for (var name in steps) {
        if (!File.status('step_' + name)) continue;
        File.remove('step_' + name);
        answers.push(protection(steps[name]));
        Systray.readStatus();
        Systray.update();
        note('state ' + name + ' ' + Systray.systrayStatusIcon);
    }
}
Systray.systrayFrame.command = 'delete';
Widget.setSystray(Systray.systrayFrame);
note('end');
