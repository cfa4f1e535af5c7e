#!/bin/sh
# Kills a process with SIGKILL again and again while it replaces a file
# whole: the file must always hold the old content or the new, and the next
# start must remove the temporary files the killed writers left.
#   kill_during_write_test.sh <bare tarvo> <repository root> <rounds> settings|registry
#   settings: data/config.json, written by the settings module
#   registry: the values file of a key of the file-backed registry
set -eu
exe=$1
top=$2
rounds=$3
target=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$exe" "$work/tarvo"
cp -R "$top/package/." "$work/"
export TARVO_REGISTRY_ROOT="$work/registry"
cp "$top/tests/process/settings_startup.js" "$work/scripts/"
cat > "$work/scripts/startup.js" <<'JS'
include('scripts/settings_startup.js');
function registry(name, value) {
    return { path: 'SOFTWARE\\Tavex\\Kill', key: name, value: value };
}
var padding = new Array(2000).join('x');
// A file cut short or empty does not parse, or loses the value's end.
function readable(target) {
    if (target == 'registry') return new RegExp('^' + padding + '\\d+$').test(System.getRegistry(registry('first')));
    try {
        return typeof JSON.parse(File.get('data/config.json')).protection == 'object';
    } catch (e) {
        return false;
    }
}
// The temporary files beside the target, left by a killed writer.
function leftovers(target) {
    return File.openDir(VALUES[target] + '.??????').length;
}
var VALUES = { settings: 'data/config.json', registry: envp.TARVO_REGISTRY_ROOT + '/local_machine/SOFTWARE/Tavex/Kill/..values' };
var target = argv[2];
if (argv[1] == 'check') {
    var whole = readable(target);
    // A start sweeps what the killed writers left; the registry does so at its next write.
    if (target == 'registry') System.setRegistry(registry('check', 1));
    System.print(!whole ? 'unreadable' : leftovers(target) ? 'temporary files left' : 'readable');
} else {
    // A stream of whole-file writes.
    for (var i = 0; ; i++) {
        if (target == 'settings') {
            settings.set('protection/powerSource', padding + i);
            settings.set('protection/shutdownTimer', i % 500);
        } else {
            System.setRegistry(registry('first', padding + i));
            System.setRegistry(registry('second', i % 500));
        }
    }
}
JS
cd "$work"
values=data/config.json
if [ "$target" = registry ]; then values=registry/local_machine/SOFTWARE/Tavex/Kill/..values; fi
i=0
checked=0
while [ "$i" -lt "$rounds" ]; do
    ./tarvo write "$target" >/dev/null 2>&1 &
    pid=$!
    # 30 to 300 ms into the writes
    sleep "$(printf '0.%03d' $(( (i * 37) % 271 + 30 )))"
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    if [ -f "$values" ]; then
        result=$(./tarvo check "$target" 2>&1 | tail -n 1)
        if [ "$result" != "readable" ]; then
            echo "FAIL round $i: $target $result"
            exit 1
        fi
        checked=$((checked + 1))
    fi
    i=$((i + 1))
done
# A kill before the first write leaves no file to check; some rounds must.
[ "$checked" -gt 0 ] || { echo "FAIL: no round reached a write of the $target file"; exit 1; }
echo "$rounds rounds ($checked with a file), the $target file always readable, no temporary file left"
