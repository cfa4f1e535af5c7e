#!/bin/sh
# Kills a process with SIGKILL again and again while it saves its settings:
# data/config.json must always stay readable.
#   settings_kill_test.sh <bare tarvo> <repository root> [rounds]
set -eu
exe=$1
top=$2
rounds=${3:-25}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$exe" "$work/tarvo"
cp -R "$top/package/." "$work/"
cat > "$work/scripts/startup.js" <<'JS'
include('scripts/libs/utils.js');
include('scripts/libs/logger.js');
include('scripts/libs/core/system.js');
include('scripts/libs/core/file.js');
include('scripts/libs/modules.js');
var settings = Modules.load('Settings', 'scripts/modules/settings.js',
    { fileName: 'data/config.json', defaultsFile: 'scripts/config/defaults.json' });
if (argv[1] == 'check') {
    var text = File.get('data/config.json');
    try {
        JSON.parse(text);
        System.print('readable');
    } catch (e) {
        System.print('unreadable: ' + text);
    }
} else {
    // Every set saves at once (no task scheduler): a stream of whole-file writes.
    var padding = new Array(2000).join('x');
    for (var i = 0; ; i++) {
        settings.set('protection/powerSource', padding + i);
        settings.set('protection/shutdownTimer', i % 500);
    }
}
JS
cd "$work"
i=0
while [ "$i" -lt "$rounds" ]; do
    ./tarvo write >/dev/null 2>&1 &
    pid=$!
    # 30 to 300 ms into the writes
    sleep "0.$(( (i * 37) % 27 + 3 ))"
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    if [ -f data/config.json ]; then
        result=$(./tarvo check 2>&1 | tail -n 1)
        if [ "$result" != "readable" ]; then
            echo "FAIL round $i: data/config.json $result"
            exit 1
        fi
    fi
    i=$((i + 1))
done
echo "$rounds rounds, data/config.json always readable"
