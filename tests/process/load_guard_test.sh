#!/bin/sh
# The load guard: the executables carry no RPATH/RUNPATH and link no desktop
# library; a library planted under GTK's name beside the program and in the
# working folder (and on LD_LIBRARY_PATH) is never loaded, the system's copy
# is; an empty element of LD_LIBRARY_PATH never makes the program's folder
# a library folder.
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

# An empty element of the library search (the working folder, which every
# role makes the executable's folder) is dropped before GTK's dependencies
# are searched: a GDK planted beside the program is never even tried.
mkdir -p "$work/installed"
cp "$build/tarvo" "$work/installed/"
cp "$build/tests/planted/libgtk-3.so.0" "$work/installed/libgdk-3.so.0"
(cd "$work/cwd" && PLANTED_MARKER="$work/marker" LD_LIBRARY_PATH="/usr/local/lib:" LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/ld" \
    TARVO_UI_BACKEND= exec "$work/installed/tarvo" -systray > /dev/null 2>&1) &
systray=$!
i=0
until grep -q "find library=libgdk-3.so.0" "$work"/ld.* 2>/dev/null || [ $i -ge 200 ]; do sleep 0.1; i=$((i + 1)); done
kill $systray 2>/dev/null
wait $systray 2>/dev/null
if [ -e /usr/lib/x86_64-linux-gnu/libgtk-3.so.0 ]; then
    grep -q "find library=libgdk-3.so.0" "$work"/ld.* || fail "the systray never opened GTK"
fi
grep -h "trying file=[^/].*libgdk-3" "$work"/ld.* && fail "the loader searched a relative folder for GDK"
[ -e "$work/marker" ] && fail "the planted GDK was loaded"

[ $failures -eq 0 ] && echo "load guard: all checks passed"
exit $failures
