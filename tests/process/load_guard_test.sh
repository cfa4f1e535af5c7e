#!/bin/sh
# The load guard: the executables carry no RPATH/RUNPATH and link no desktop
# library; a library planted under GTK's name beside the program and in the
# working folder (and on LD_LIBRARY_PATH) is never loaded, the system's copy is.
#   load_guard_test.sh <build folder>
set -u
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

for exe in "$build/tarvo" "$build/bare/tarvo"; do
    dynamic=$(readelf -d "$exe") || { fail "readelf $exe"; continue; }
    printf '%s\n' "$dynamic" | grep -q 'RPATH\|RUNPATH' && fail "$exe carries a library search path"
    printf '%s\n' "$dynamic" | grep 'NEEDED' | grep -q 'libgtk\|libgdk\|libwebkit2gtk\|libjavascriptcoregtk\|libnotify' &&
        fail "$exe links a desktop library"
done

mkdir -p "$work/app" "$work/cwd"
cp "$build/tests/load_guard_probe" "$build/tests/planted/libgtk-3.so.0" "$work/app/"
cp "$build/tests/planted/libgtk-3.so.0" "$work/cwd/"
out=$(cd "$work/cwd" && PLANTED_MARKER="$work/marker" LD_LIBRARY_PATH="$work/app:$work/cwd:." ../app/load_guard_probe) ||
    fail "the probe failed"
[ -e "$work/marker" ] && fail "the planted library was loaded"
printf '%s\n' "$out" | grep -q '^major 99' && fail "the planted library answered"
if [ -e /usr/lib/x86_64-linux-gnu/libgtk-3.so.0 ]; then
    printf '%s\n' "$out" | grep -q '^major 3$' || fail "GTK did not load from the system: $out"
fi
printf '%s\n' "$out" | grep '^mapped ' | grep -v '^mapped /usr/lib/\|^mapped /lib/' && fail "GTK mapped from outside the system folders"

[ $failures -eq 0 ] && echo "load guard: all checks passed"
exit $failures
