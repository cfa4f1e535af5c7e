#!/bin/sh
# Settings saved on a full disk: data/ is a small tmpfs of its own (in a
# mount namespace), filled up between two sets. The old data/config.json
# must stay whole, and the changes must be written once space returns.
# Runs under umask 000: nothing the process creates may be group- or
# world-writable.
#   full_disk_test.sh <bare tarvo> <repository root>
set -eu
exe=$1
top=$2
if [ "${TARVO_IN_NAMESPACE:-}" != 1 ]; then
    if ! unshare -rm true 2>/dev/null; then
        echo "SKIP: no mount namespace"
        exit 77
    fi
    TARVO_IN_NAMESPACE=1 exec unshare -rm "$0" "$@"
fi
work=$(mktemp -d)
trap 'umount "$work/data" 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$exe" "$work/tarvo"
cp -R "$top/package/." "$work/"
mkdir "$work/data"
mount -t tmpfs -o size=256k,mode=0755 tmpfs "$work/data"
cp "$top/tests/process/settings_startup.js" "$work/scripts/"
cat > "$work/scripts/startup.js" <<'JS'
include('scripts/settings_startup.js');
var stored = function () { return JSON.parse(File.get('data/config.json')).protection || {}; };
var report = [];
settings.set('protection/shutdownTimer', 111);
report.push('stored ' + stored().shutdownTimer);
// Fills what is left of the disk.
var filler = new File('data/filler', 'wb'), chunk = new Array(4097).join('z');
while (filler.write(chunk) == chunk.length) {}
filler.close();
var padding = new Array(4000).join('x');
for (var i = 0; i < 4; i++) settings.set('protection/powerSource', padding + i);
report.push('kept ' + stored().shutdownTimer + ' ' + (stored().powerSource === undefined));
File.remove('data/filler');
settings.set('protection/shutdownTimer', 222);
report.push('stored ' + stored().shutdownTimer + ' ' + (stored().powerSource === padding + 3));
System.print(report.join(', '));
JS
cd "$work"
umask 000
failures=0
result=$(./tarvo 2>/dev/null | tail -n 1)
expected="stored 111, kept 111 true, stored 222 true"
[ "$result" = "$expected" ] || { echo "FAIL expected '$expected', got '$result'"; failures=$((failures + 1)); }
for f in $(find data); do
    if [ -n "$(find "$f" -maxdepth 0 -perm /022)" ]; then
        echo "FAIL $f is group- or world-writable: $(stat -c %a "$f")"
        failures=$((failures + 1))
    fi
done
[ -z "$(ls data | grep -v '^config.json$' || true)" ] || { echo "FAIL leftovers in data/: $(ls data)"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] && echo "full disk: config.json kept whole, written once space returned"
exit "$failures"
