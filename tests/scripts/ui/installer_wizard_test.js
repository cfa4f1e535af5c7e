// The installer's wizard on the headless interface: the items of each step,
// the task cursors, the buttons and the close box; the actions are stand-ins
// that move the steps as the real ones do and end as the test says.
include('tests/foundation.js');
include('tests/ui/ui_helpers.js');
include('scripts/libs/core/system.js');
include('scripts/modules/installer.js');

Installer.init();
var options = Installer.options;
var calls = [];
// What the next stand-in action does once released: true, false or 'throw'.
var plan = { release: false, outcome: true };

function standIn(name, body) {
    return function () {
        calls.push(name);
        while (!plan.release) System.sleep(10);
        plan.release = false;
        body();
        if (plan.outcome == 'throw') throw new Error('planted failure');
        return plan.outcome;
    };
}

var actions = Installer.actions;
actions.install = standIn('install', function () {
    Installer.setStep('next');
    Installer.setStep('next');
});
actions.launch = standIn('launch', function () {
    Installer.setStep('next');
    Installer.run = false;
    Installer.setStep('done');
});
actions.uninstall = standIn('uninstall', function () {
    Installer.setStep('next');
    Installer.setStep('next');
});

function item(id) {
    return Widget.cmpList[id];
}

// The ids of the dialog's shown items, sorted.
function shown() {
    return Installer.dialog.items.filter(function (entry) { return entry.show; })
        .map(function (entry) { return entry.id; }).sort().join(' ');
}

function click(id) {
    UiTest.control('click ' + item(id).hWnd);
    UiTest.drain();
}

// Pumps events until the step is reached (the action threads move it).
function waitForStep(step) {
    for (var i = 0; i < 500 && options.step != step; i++) {
        UiTest.drain();
        System.sleep(10);
    }
    assertEqual(options.step, step, 'step');
}

function release(outcome) {
    plan.outcome = outcome;
    plan.release = true;
}

var ALWAYS = 'cursor-install cursor-intro cursor-launch cursor-license product-name product-version';

function open(command) {
    options.command = command;
    options.step = undefined;
    Installer.run = true;
    Installer.openGUI();
}

test('wizard: the welcome step, Previous stops at the first step, Next and Previous', function () {
    open('install');
    assertEqual(options.step, 'intro');
    assertEqual(shown(), (ALWAYS + ' cancel info-1 info-2 info-3 intro next').split(' ').sort().join(' '), 'welcome items');
    assertEqual(item('cursor-intro').state, 'on');
    assertEqual(item('cursor-license').state, 'off');
    assertEqual(item('info-3').text, '', 'a two-line label leaves the third line empty');
    Installer.setStep('previous');
    assertEqual(options.step, 'intro', 'no step before the first');
    click('next');
    assertEqual(options.step, 'license');
    assertEqual(shown(), (ALWAYS + ' accept cancel license previous').split(' ').sort().join(' '), 'licence items');
    assertEqual(item('cursor-intro').state, 'off');
    assertEqual(item('cursor-license').state, 'on');
    assertEqual(Widget.getProperty(item('license'), 'utext').replace(/\r\n/g, '\n'),
        Installer.licenseText.replace(/\r\n/g, '\n'), 'the licence text');
    click('previous');
    assertEqual(options.step, 'intro');
    click('next');
});

test('wizard: a second Accept is ignored; the installation and launch end the wizard at done', function () {
    assertEqual(options.step, 'license');
    click('accept');
    click('accept');
    for (var i = 0; i < 100 && calls.length < 1; i++) System.sleep(10);
    assertEqual(calls.join(), 'install', 'one installation thread');
    assertEqual(options.step, 'license', 'the licence stays until the copy');
    release(true);
    waitForStep('launch');
    assertEqual(shown(), (ALWAYS + ' finish progress-info-1 progress-info-2 progress-info-3 progress-info-4 progress-info-5')
        .split(' ').sort().join(' '), 'launch items');
    assertEqual(item('cursor-launch').state, 'on');
    click('finish');
    release(true);
    waitForStep('done');
    assertEqual(Installer.run, false, 'the running flag is cleared');
    assertEqual(shown(), ALWAYS, 'no step item in done');
    Widget.close('installFrame');
});

test('wizard: an installation that ends with false or throws shows the error step with its reason and log; Close ends it', function () {
    ['false', 'throw'].forEach(function (how) {
        open('install');
        click('next');
        click('accept');
        // An action that ends with false has given its reason; a throw is one.
        Installer.failure = 'the reason of false';
        release(how == 'false' ? false : 'throw');
        waitForStep('error');
        assertEqual(shown(), (ALWAYS + ' close progress-error-1 progress-error-2 progress-error-log progress-error-reason')
            .split(' ').sort().join(' '), how);
        assertEqual(item('progress-error-reason').text, how == 'false' ? 'the reason of false' : 'install failed: planted failure',
            how + ': the reason');
        assertEqual(item('progress-error-log').text, 'Log: ' + File.getCurrentWorkingDir() + '/install.log', how + ': the log');
        // A long path is broken into lines within the item, never cut off at its edge.
        Widget.draw(item('progress-error-log'));
        var paint = UiTest.linesStarting(UiTest.newLog(), 'paint ' + item('progress-error-log').hWnd + ' ').pop() || '';
        assertTrue(paint.indexOf(' size=370x45 ') > 0 && paint.indexOf(' align=left wrapped ') > 0, paint);
        click('close');
        assertEqual(Installer.run, false, how + ': Close clears the running flag');
        Widget.close('installFrame');
    });
});

test('wizard: the close box asks; No keeps the wizard, Yes ends it', function () {
    open('install');
    UiTest.control('answer NO');
    UiTest.control('close ' + Installer.dialog.hWnd);
    UiTest.drain();
    assertEqual(Installer.run, true, 'No');
    assertTrue(Installer.dialog.hWnd !== undefined, 'the dialog stays');
    UiTest.control('answer YES');
    UiTest.control('close ' + Installer.dialog.hWnd);
    UiTest.drain();
    assertEqual(Installer.run, false, 'Yes');
    Widget.close('installFrame');
});

test('wizard: the uninstall step shows the items of "uninstalling"', function () {
    open('uninstall');
    assertEqual(shown(), 'cancel cursor-finalize cursor-intro cursor-uninstall intro product-name product-version uninstall');
    Installer.setStep('uninstall');
    assertEqual(shown(), 'cursor-finalize cursor-intro cursor-uninstall product-name product-version progress-info-1');
    Installer.setStep('intro');
    calls = [];
    click('uninstall');
    for (var i = 0; i < 100 && calls.length < 1; i++) System.sleep(10);
    assertEqual(options.step, 'intro', 'until the action moves it');
    plan.release = true;
    plan.outcome = true;
    waitForStep('finalize');
    assertEqual(shown(), 'cursor-finalize cursor-intro cursor-uninstall finish product-name product-version progress-info-1 ' +
        'progress-info-2 progress-info-3');
    Widget.close('installFrame');
});
