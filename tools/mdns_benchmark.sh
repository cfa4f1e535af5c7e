#!/bin/sh
# Milliseconds the mDNS decoder takes for each hostile frame of the tests
# (pointer chains, loops, forward pointers, an over-long name, 900 answers),
# the best and the median of a number of runs.
#   tools/mdns_benchmark.sh [bare tarvo] [runs per frame, default 20]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
exe=${1:-$top/build/bare/tarvo}
runs=${2:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$exe" "$work/tarvo"
cp -R "$top/package/." "$work/"
mkdir -p "$work/tests"
cp "$top/tests/scripts/mdns_frames.js" "$work/tests/"
cat > "$work/scripts/startup.js" <<JS
include('scripts/libs/utils.js');
include('scripts/libs/logger.js');
include('scripts/libs/core/file.js');
include('tests/mdns_frames.js');
var layer = File.eval('scripts/libs/mdns.js'), frames = MdnsFrames.hostile();
System.print('frame                                      bytes   best ms  median ms');
for (var i = 0; i < frames.length; i++) {
    var times = [];
    for (var r = 0; r < $runs; r++) {
        var start = new Date().getTime();
        layer.decodeFrame(frames[i][1]);
        times.push(new Date().getTime() - start);
    }
    times.sort(function (a, b) { return a - b; });
    var name = (frames[i][0] + '                                          ').substr(0, 40);
    System.print(name + ' ' + ('       ' + frames[i][1].length).slice(-7) + ' ' + ('         ' + times[0]).slice(-9) + ' ' +
        ('          ' + times[times.length >> 1]).slice(-10));
}
JS
cd "$work" && ./tarvo
