include('tests/foundation.js');
include('tests/ui/ui_helpers.js');
include('scripts/libs/core/widget.js');

Widget.init();

// Delivers the events the control lines queue, one per loop call.
function pump(count) {
    for (var i = 0; i < count; i++) Widget.eventLoop();
}

function frame(fields) {
    return merge({ id: 'frame' + getUniqueID('f'), type: 'Frame', x: 0, y: 0, w: 500, h: 380 }, fields || {});
}

test('setSize: the position rules against a 500 x 380 parent', function () {
    var parent = frame();
    Widget.build(parent);
    var cases = [
        [{ sx: -35 }, 'x', 465], [{ sy: -35 }, 'y', 345], [{ x: 150, sw: -10 }, 'w', 340],
        [{ py: 0.5 }, 'y', 190], [{ pw: 0.333 }, 'w', 166], [{ sx: -35, px: 0.1 }, 'x', 50], [{ sh: -20, y: 30 }, 'h', 330]
    ];
    cases.forEach(function (c) {
        var child = merge({ id: 'child' + getUniqueID('c'), type: 'Component', x: 0, y: 0, w: 10, h: 10 }, c[0]);
        Widget.build(child, parent);
        assertEqual(child[c[1]], c[2], JSON.stringify(c[0]));
        assertEqual(child.hParent, parent.hWnd);
    });
});

test('build: an xtype fills only falsy own values, base and styles in order', function () {
    Widget.loadStyleList({
        title: { textSize: 20, textStyle: 'B' },
        text: { textSize: 12, textColor: 'blue-5' },
        'blue-5': 0x1976D2,
        'text-font': 'Open Sans'
    });
    Widget.setComponents({ button: { type: 'Component', show: true, textPosX: 7, textFont: 'text-font', w: 40, h: 20 } });
    var parent = frame();
    Widget.build(parent);
    var cmp = { id: 'b1', xtype: 'button', show: false, textPosX: 0, style: 'title, text,unknown', base: { h: 33 } };
    Widget.build(cmp, parent);
    assertEqual(cmp.show, true, 'a falsy show takes the base value');
    assertEqual(cmp.textPosX, 7);
    assertEqual(cmp.textSize, 12, 'the later style wins');
    assertEqual(cmp.textStyle, 'B');
    assertEqual(cmp.textColor, 0x1976D2, 'a style name as value becomes its entry');
    assertEqual(cmp.textFont, 'Open Sans');
    assertEqual(cmp.h, 33, 'base overrides');
    assertEqual(cmp.style, 0x50000000, 'the style text is gone, the native style is there');
    assertEqual(Widget.cmpList.b1, cmp);
});

test('onEvent: the routing table', function () {
    var calls = [];
    var parent = frame({ onClose: function (e) { calls.push('close:' + (e.cmp === this)); } });
    Widget.build(parent);
    var area = { id: 'area', type: 'Component', x: 1, y: 2, w: 30, h: 40,
        onClick: function () { calls.push('click'); }, onRClick: function () { calls.push('rclick'); },
        onResize: function () { calls.push('resize'); }, onMove: function () { calls.push('move'); } };
    Widget.build(area, parent);
    var h = area.hWnd;
    function ev(fields) { return Widget.onEvent(merge({ hWnd: h }, fields)); }
    assertEqual(ev({ msg: 'ERASE' }), true, 'a Component keeps its background');
    assertEqual(Widget.onEvent({ hWnd: parent.hWnd, msg: 'ERASE' }), false, 'a Frame is erased');
    assertEqual(Widget.onEvent({ hWnd: 987654, msg: 'CLOSE' }), false, 'an unmapped handle');
    assertEqual(ev({ msg: 'MINIMIZE' }), false);
    calls = [];
    assertEqual(ev({ msg: 'RESIZE', w: 30, h: 40 }), true, 'the same size changes nothing');
    assertEqual(calls.length, 0);
    assertEqual(ev({ msg: 'MOUSE_BUTTON', button: 'LEFT_UP' }), true);
    ev({ msg: 'MOUSE_BUTTON', button: 'LEFT_DOWN' });
    ev({ msg: 'MOUSE_BUTTON', button: 'RIGHT_UP' });
    ev({ msg: 'MOVE', x: 5, y: 6 });
    assertEqual(area.x + ',' + area.y, '5,6');
    UiTest.newLog();
    ev({ msg: 'RESIZE', w: 31, h: 41 });
    assertTrue(UiTest.newLog().indexOf('invalidate ' + h) >= 0, 'a new size repaints');
    Widget.onEvent({ hWnd: parent.hWnd, msg: 'CLOSE' });
    // The new size moves the window again (MOVE), then reports the resize.
    assertEqual(calls.join(','), 'click,rclick,move,move,resize,close:true');
    assertEqual(ev({ msg: 'DESTROY' }), true);
    assertEqual(area.hWnd, undefined);
    assertEqual(Widget.hWndList[h], undefined, 'DESTROY unmaps the handle');
});

test('onEvent: a throwing handler is logged; a throwing CLOSE handler keeps its window', function () {
    var cmp = frame({ onClose: function () { throw new Error('close broke'); }, onTimer: function () { throw new Error('tick broke'); } });
    Widget.build(cmp);
    var answers = [];
    var lines = captureLogs(function () {
        answers.push(Widget.onEvent({ hWnd: cmp.hWnd, msg: 'CLOSE' }));
        answers.push(Widget.onEvent({ hWnd: cmp.hWnd, msg: 'TIMER' }));
    });
    assertEqual(answers.join(','), 'true,false');
    assertEqual(lines.join('\n'), 'Widget|Widget.onEvent Error: close broke\nWidget|Widget.onEvent Error: tick broke');
    UiTest.control('close ' + cmp.hWnd);
    pump(1);
    assertTrue(cmp.hWnd > 0, 'the window was not destroyed');
});

test('build: a PopupMenu numbers its items and shows itself; the choice reaches the owner', function () {
    var chosen = [];
    var owner = { id: 'owner', type: 'Systray', onCommand: function (e) { chosen.push(e.id); } };
    Widget.build(owner);
    var menu = { id: 'menu', type: 'PopupMenu', items: [{ text: 'Open' }, { text: '-' }, { text: 'Start' }, { text: 'Stop' }] };
    UiTest.newLog();
    UiTest.control('menu 3');
    Widget.build(menu, owner);
    var log = UiTest.newLog();
    assertEqual(UiTest.linesStarting(log, 'menuItem').map(function (l) { return l.split(' ')[2]; }).join(','), 'id=0,id=1,id=2,id=3');
    assertTrue(log.indexOf('menuItem ' + menu.hWnd + ' id=1 separator') >= 0);
    assertEqual(menu.items[3].type, 'MenuItem');
    // Earlier repaints may still be queued before the command.
    for (var i = 0; i < 10 && !chosen.length; i++) pump(1);
    assertEqual(chosen.join(','), '3');
});

test('images and icons: decoded once per path, unreadable files logged', function () {
    var loads = 0, realLoad = Widget.loadImage;
    Widget.loadImage = function (content) { loads++; return realLoad(content); };
    var parent = frame();
    Widget.build(parent);
    var a = { id: 'imgA', type: 'Component', image: 'scripts/config/systray/status_acpresent-b.png' };
    var b = { id: 'imgB', type: 'Component', image: 'scripts/config/systray/status_acpresent-b.png', w: 16 };
    Widget.build(a, parent);
    Widget.build(b, parent);
    Widget.loadImage = realLoad;
    assertEqual(loads, 1, 'one decode for two components');
    assertEqual(a.w + 'x' + a.h, '64x64', 'a component without size takes the image size');
    assertEqual(b.w, 16);
    assertEqual(b.imageContent.length, 64 * 64 * 4);
    var lines = captureLogs(function () {
        Widget.build({ id: 'missing', type: 'Component', image: 'no/such.png', icon: 'no/such-icon.png' }, parent);
    });
    assertEqual(lines.join('\n'), "Widget|Unable to retrieve image 'no/such.png'\nWidget|Unable to retrieve icon 'no/such-icon.png'");
});

test('setState: the log line, the entry applied, texts decoded', function () {
    var tray = { id: 'tray', type: 'Systray', stateList: { on: { text: 'Caf\xc3\xa9', icon: 'scripts/config/systray/alarm_alert-w.png' } } };
    Widget.build(tray);
    UiTest.newLog();
    var lines = captureLogs(function () {
        Widget.setState(tray, 'off');
        Widget.setState(tray, 'on');
    });
    assertEqual(lines.join('\n'), "+Widget|Set State: 'tray' -> 'off'\n+Widget|Set State: 'tray' -> 'on'");
    assertEqual(tray.state, 'on');
    assertEqual(tray.utext, 'Caf\u00e9');
    assertTrue(tray.hIcon > 0);
    assertEqual(UiTest.linesStarting(UiTest.newLog(), 'tray add').length, 1, 'the state shows the tray icon');
    assertEqual(tray.command, 'modify');
});

test('close: by component or id', function () {
    var cmp = frame({ id: 'closing' });
    Widget.build(cmp);
    Widget.close('closing');
    assertEqual(cmp.hWnd, undefined);
    Widget.close('never-built');
});
