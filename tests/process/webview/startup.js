// Drives WebView windows for webview_test.sh: argv[1] is the bound loopback
// origin, argv[2] another origin. Every finding is one printed line.
function onPage(args) {
    System.print('call ' + JSON.stringify(args));
    if (args[0] === 'answer') System.createThread('System.sleep(3000); bound.close();');
    return JSON.stringify({ got: args });
}

function describe(view) {
    return ['hWnd', 'x', 'y', 'w', 'h', 'sizeMode', 'visible'].map(function (name) { return name + '=' + view[name]; }).join(' ');
}

// Widget windows share the GTK thread (this one) with the web views: a call
// from another thread while this one is outside the loop waits for the loop.
Widget.init();
var probe = { type: 'Frame', utitle: 'Probe', show: 0 };
Widget.create(probe);
System.createThread("Widget.show({hWnd: " + probe.hWnd + "}, true); System.print('probe shown from a thread');");
System.sleep(1500);
System.print('loop turns');

var hidden = new WebView({ title: 'Hidden view', html: '<p>hidden</p>', show: 0, x: 10 });
System.print('hidden ' + describe(hidden));
var bound = new WebView({ title: 'Bound view', url: argv[1] + '/page.html', bind: 'onPage', x: 120, y: 80, w: 640, h: 480, sizeMode: 7 });
System.print('bound ' + describe(bound));
bound.run();
System.print('bound closed hWnd=' + bound.hWnd);

var foreign = new WebView({ title: 'Foreign view', url: argv[1] + '/leave.html?to=' + encodeURIComponent(argv[2] + '/page.html'), bind: 'onPage' });
System.createThread('System.sleep(4000); foreign.close();');
foreign.run();
System.print('foreign closed');
hidden.close();
hidden.close();
System.print('done');
System.exit(0);
