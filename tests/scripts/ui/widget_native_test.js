include('tests/foundation.js');
include('tests/ui/ui_helpers.js');

// What the window procedure handed to the script, and what it answers.
var received = [];
var answer = true;
Widget.onEvent = function (event) {
    received.push(event);
    return answer;
};

// Delivers the events the control lines queue, one per loop call.
function pump(count) {
    for (var i = 0; i < count; i++) assertEqual(Widget.eventLoop(), 1, 'one event per call');
}

function eventTexts() {
    return UiTest.linesStarting(UiTest.newLog(), 'event ').map(function (line) { return line.substring(6); });
}

function isUsage(usage) {
    return function (e) { return e.message == 'Native function format error: ' + usage; };
}

test('Widget: the table in its order, init answers true', function () {
    var natives = Object.getOwnPropertyNames(Widget).filter(function (name) { return name != 'onEvent'; });
    assertEqual(natives.join(','),
        'init,create,destroy,show,setWindowTop,refresh,draw,resize,loadImage,loadIcon,getProperty,setSystray,' +
        'eventLoop,popupMenu,messageBox,playSound,openFileDialog,openDirDialog');
    assertEqual(Widget.init(), true);
    assertEqual(Widget.init(), true, 'a second init changes nothing');
});

test('Widget.create: styles by type, show flag and handle', function () {
    var cases = [
        [{ type: 'Frame' }, 0x10C70000],
        [{ type: 'Frame', hIcon: 7 }, 0x10CF0000],
        [{ type: 'Dialog', show: false }, 0x00C20000],
        [{ type: 'Dialog', hIcon: 7 }, 0x10CA0000],
        [{ type: 'Component' }, 0x50000000],
        [{ type: 'Systray' }, 0x10000000],
        [{ type: 'Edit', utext: 'abc' }, 0x50000080],
        [{ type: 'TextArea', show: 0 }, 0x40200804],
        [{ type: 'PopupMenu' }, 0x10000000]
    ];
    cases.forEach(function (c) {
        var cmp = c[0];
        var handle = Widget.create(cmp);
        assertTrue(handle > 0, cmp.type + ' gets a handle');
        assertEqual(cmp.hWnd, handle, cmp.type + ' hWnd');
        assertEqual(cmp.style, c[1], cmp.type + ' style');
        cmp.hWnd = 12345;
        assertEqual(cmp.hWnd, handle, 'hWnd is read-only');
    });
    var unknown = { type: 'frame' };
    assertEqual(Widget.create(unknown), 0, 'types compare with their case');
    assertEqual(unknown.style, 0x10000000);
    assertThrows(function () { Widget.create(); }, isUsage('Widget.create(<cmp>)'));
    assertThrows(function () { Widget.create(undefined); }, function (e) { return e.message == 'Widget: Component is undefined'; });
    var created = UiTest.linesStarting(UiTest.newLog(), 'create ');
    assertTrue(created.some(function (l) { return /Edit title='Title' text='abc' .*font='Arial'\/12/.test(l); }), 'edit text and font');
});

test('Widget events: texts with the handle in hex, close handled or not', function () {
    var frame = { type: 'Frame', utitle: 'Events' };
    Widget.create(frame);
    eventTexts();
    received = [];
    answer = true;
    UiTest.control('close ' + frame.hWnd, 'move ' + frame.hWnd + ' -32000 -32000', 'move ' + frame.hWnd + ' 10 -20',
        'resize ' + frame.hWnd + ' 40000 300', 'minimize ' + frame.hWnd, 'command ' + frame.hWnd + ' 65539', 'paint ' + frame.hWnd);
    pump(7);
    var h = UiTest.hex(frame.hWnd);
    assertEqual(eventTexts().join('\n'), [
        "Widget.onEvent({hWnd: " + h + ", msg: 'CLOSE'}) -> true",
        "Widget.onEvent({hWnd: " + h + ", msg: 'MOVE', x: 10, y: -20}) -> true",
        "Widget.onEvent({hWnd: " + h + ", msg: 'RESIZE', w: 40000, h: 300}) -> true",
        "Widget.onEvent({hWnd: " + h + ", msg: 'MINIMIZE'}) -> true",
        "Widget.onEvent({hWnd: " + h + ", msg: 'COMMAND', id: 65539}) -> true",
        "Widget.onEvent({hWnd: " + h + ", msg: 'PAINT'}) -> true"
    ].join('\n'), 'a minimised window reports no move');
    assertEqual(received[0].hWnd, frame.hWnd, 'the script reads the hexadecimal handle');
    assertEqual(received[4].id, 65539);

    answer = false;
    UiTest.control('close ' + frame.hWnd);
    pump(1);
    var texts = eventTexts();
    assertEqual(texts[texts.length - 1], "Widget.onEvent({hWnd: " + h + ", msg: 'DESTROY'}) -> false",
        'an unhandled close destroys the window');
    UiTest.control('paint ' + frame.hWnd);
    pump(1);
    assertEqual(eventTexts().length, 0, 'a destroyed window has no more events');
    answer = true;
});

test('Widget events: mouse buttons of windows and of the tray window', function () {
    var area = { type: 'Component' }, tray = { type: 'Systray' };
    Widget.create(area);
    Widget.create(tray);
    eventTexts();
    UiTest.control('click ' + area.hWnd + ' 3 4', 'rclick ' + tray.hWnd, 'balloon ' + tray.hWnd);
    pump(5);
    var a = UiTest.hex(area.hWnd), t = UiTest.hex(tray.hWnd);
    assertEqual(eventTexts().join('\n'), [
        "Widget.onEvent({hWnd: " + a + ", msg: 'MOUSE_BUTTON', button: 'LEFT_DOWN', x: 3, y: 4}) -> true",
        "Widget.onEvent({hWnd: " + a + ", msg: 'MOUSE_BUTTON', button: 'LEFT_UP', x: 3, y: 4}) -> true",
        "Widget.onEvent({hWnd: " + t + ", msg: 'MOUSE_BUTTON', button: 'RIGHT_DOWN'}) -> true",
        "Widget.onEvent({hWnd: " + t + ", msg: 'MOUSE_BUTTON', button: 'RIGHT_UP'}) -> true",
        "Widget.onEvent({hWnd: " + t + ", msg: 'MOUSE_BUTTON', button: 'LEFT_UP'}) -> true"
    ].join('\n'));
});

test('Widget menus: separators only for "-", the chosen id reaches the owner', function () {
    var owner = { type: 'Systray' }, menu = { type: 'PopupMenu' };
    Widget.create(owner);
    Widget.create(menu);
    ['Open', '-', '-x', '--'].forEach(function (text, i) {
        var item = { type: 'MenuItem', hParent: menu.hWnd, id: i + 1, utext: text, defaultItem: i === 0 };
        assertEqual(Widget.create(item), 0, 'an item has no handle');
        assertEqual(item.style, 0x10000000);
    });
    UiTest.newLog();
    menu.hParent = owner.hWnd;
    UiTest.control('menu 2');
    Widget.popupMenu(menu);
    var log = UiTest.newLog();
    assertEqual(log.join('\n'), 'popupMenu ' + menu.hWnd + ' owner=' + owner.hWnd + ' -> 3');
    received = [];
    UiTest.control('timer');
    pump(1);
    assertEqual(received[0].msg, 'COMMAND');
    assertEqual(received[0].id, 3, 'the item id, not its index');
    UiTest.newLog();
    UiTest.control('menu 1');
    Widget.popupMenu(menu);
    assertEqual(UiTest.newLog()[0], 'popupMenu ' + menu.hWnd + ' owner=' + owner.hWnd + ' -> none', 'a separator chooses nothing');
});

test('Widget menu items as logged', function () {
    var menu = { type: 'PopupMenu' };
    Widget.create(menu);
    UiTest.newLog();
    ['Open', '-', '-x', '--'].forEach(function (text, i) {
        Widget.create({ type: 'MenuItem', hParent: menu.hWnd, id: i, utext: text, defaultItem: i === 0 });
    });
    var m = 'menuItem ' + menu.hWnd;
    assertEqual(UiTest.newLog().join('\n'),
        [m + " id=0 'Open' default", m + ' id=1 separator', m + " id=2 '-x'", m + " id=3 '--'"].join('\n'));
});

test('Widget.show: the flag written back, a forged handle does nothing', function () {
    var frame = { type: 'Frame' };
    Widget.create(frame);
    UiTest.newLog();
    Widget.show(frame);
    assertEqual(frame.show, 1);
    Widget.show(frame, false);
    assertEqual(frame.show, 0);
    Widget.show({ hWnd: 424242 }, true);
    assertEqual(UiTest.newLog().join('\n'), 'show ' + frame.hWnd + ' 1\nshow ' + frame.hWnd + ' 0');
    assertThrows(function () { Widget.show(); }, isUsage('Widget.show(<cmp>, [show])'));
});

test('Widget.refresh, resize and getProperty', function () {
    var edit = { type: 'Edit', utext: 'first' }, frame = { type: 'Frame' };
    Widget.create(edit);
    Widget.create(frame);
    edit.utext = 'second';
    Widget.refresh(edit);
    assertEqual(Widget.getProperty(edit, 'utext'), 'second');
    assertEqual(Widget.getProperty(edit, 'title'), undefined);
    UiTest.newLog();
    frame.x = 5; frame.y = 6; frame.w = 70; frame.h = 80;
    Widget.resize(frame);
    Widget.refresh(frame);
    var log = UiTest.newLog();
    assertEqual(log[0], 'place ' + frame.hWnd + ' 5 6 70 80');
    assertEqual(log[log.length - 1], 'invalidate ' + frame.hWnd);
    received = [];
    pump(2);
    assertEqual(received.map(function (e) { return e.msg; }).join(','), 'ERASE,PAINT', 'a refresh erases and paints');
    assertThrows(function () { Widget.getProperty(edit); }, isUsage('Widget.getProperty(<cmp>, <property>)'));
});

test('Widget.messageBox: kinds compared exactly, close box and failure', function () {
    var cases = [
        ['OK', '', 'OK', 'OK'],
        ['ok', 'CANCEL', 'OK', 'OK'],
        [undefined, '', 'OK', 'OK'],
        ['OK_CANCEL', 'CLOSE', 'OK_CANCEL', 'CANCEL'],
        ['OK_CANCEL', 'OK', 'OK_CANCEL', 'OK'],
        ['YES_NO', 'YES', 'YES_NO', 'YES'],
        ['YES_NO', 'CLOSE', 'YES_NO', 'NO']
    ];
    UiTest.newLog();
    cases.forEach(function (c) {
        UiTest.control('answer ' + c[1]);
        assertEqual(Widget.messageBox({ type: c[0], utext: 'Sure?', utitle: 'Tarvo' }), c[3], String(c[0]));
        assertEqual(UiTest.newLog()[0], 'messageBox ' + c[2] + " title='Tarvo' text='Sure?' -> " + c[3]);
    });
    UiTest.control('answer FAIL');
    assertEqual(Widget.messageBox({ type: 'YES_NO' }), undefined, 'a box that fails answers nothing');
});

test('Widget.destroy: the handle goes, an undefined component fails', function () {
    var frame = { type: 'Frame' };
    Widget.create(frame);
    assertEqual(Widget.destroy(frame), true);
    assertEqual(frame.hWnd, undefined);
    assertTrue('hWnd' in frame);
    assertThrows(function () { Widget.destroy(undefined); });
});

test('Widget.show from another thread while this one waits in the loop', function () {
    var frame = { type: 'Frame', show: false };
    Widget.create(frame);
    UiTest.newLog();
    System.createThread("Widget.show({hWnd: " + frame.hWnd + "}, true); var f = new File();" +
        "f.open('" + UiTest.controlFile + "', 'ab'); f.write('paint " + frame.hWnd + "\\n'); f.close();");
    received = [];
    pump(1);
    assertEqual(received[0].msg, 'PAINT');
    assertTrue(UiTest.newLog().indexOf('show ' + frame.hWnd + ' 1') >= 0, 'the other thread showed the window');
});

test('Widget.draw: text position by style, colour, image size checks', function () {
    var cmp = { type: 'Component', w: 100, h: 20, utext: 'Abc', textPosX: 0, textPosY: 3, textColor: 0x007BC1 };
    Widget.create(cmp);
    var cases = [['BRI', 'at=98,3 align=right'], ['BR', 'at=100,3 align=right'], ['BC', 'at=50,3 align=centre'],
        ['CR', 'at=50,3 align=centre'], ['', 'at=0,3 align=left'], ['W', 'at=0,3 align=left wrapped'],
        ['WC', 'at=50,3 align=centre'], ['BRW', 'at=100,3 align=right']];
    UiTest.newLog();
    cases.forEach(function (c) {
        cmp.textStyle = c[0];
        Widget.draw(cmp);
        var line = UiTest.newLog()[0];
        assertTrue(line.indexOf(c[1] + ' colour=007BC1') > 0, c[0] + ': ' + line);
    });
    var frame = { type: 'Frame', utext: 'no text', imageWidth: 1, imageHeight: 1, imageContent: '\xff\xff\xff\xff' };
    Widget.create(frame);
    UiTest.newLog();
    Widget.draw(frame);
    assertEqual(UiTest.newLog()[0], 'paint ' + frame.hWnd + ' size=1x1 image=1x1', 'a Frame draws its image, no text');
    frame.imageWidth = 2;
    Widget.draw(frame);
    assertEqual(UiTest.newLog()[0], 'paint ' + frame.hWnd + ' size=2x1', 'a pixel string too short is skipped');
    assertThrows(function () { Widget.draw(undefined); }, function (e) { return e.message == 'Widget: Component is undefined'; });
});

test('Widget.setSystray: nothing without an icon, add then modify, cut texts, delete', function () {
    var tray = { type: 'Systray' };
    Widget.create(tray);
    UiTest.newLog();
    assertEqual(Widget.setSystray(tray), true);
    assertEqual(tray.command, undefined, 'without an icon nothing changes');
    tray.hIcon = 999;
    Widget.setSystray(tray);
    assertEqual(UiTest.newLog().length, 0, 'a forged icon does nothing');
    // A one-pixel icon from the headless back end.
    tray.hIcon = Widget.loadIcon(File.get('scripts/config/systray/alarm_alert-w.png')).hIcon;
    var tip = new Array(201).join('t'), title = new Array(101).join('T');
    tray.utext = tip;
    tray.msgUText = 'On battery';
    tray.msgUTitle = title;
    Widget.setSystray(tray);
    assertEqual(tray.command, 'modify');
    Widget.setSystray(tray);
    tray.command = 'delete';
    Widget.setSystray(tray);
    tray.command = 'modify';
    Widget.setSystray(tray);
    tray.command = 'other';
    Widget.setSystray(tray);
    var log = UiTest.linesStarting(UiTest.newLog(), 'tray ');
    var prefix = ' ' + tray.hWnd + ' icon=' + tray.hIcon + " tip='" + tip.substring(0, 127) + "' balloon='On battery' title='" +
        title.substring(0, 63) + "' timeout=0";
    assertEqual(log.join('\n'), ['tray add' + prefix, 'tray modify' + prefix, 'tray delete' + prefix,
        'tray add' + prefix].join('\n'), 'a modify of a missing icon adds it again');
});
