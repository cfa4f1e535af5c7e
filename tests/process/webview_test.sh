#!/bin/sh
# WebView windows under a virtual display, beside a Widget window on the
# same GTK thread: a page of the bound loopback origin calls the host and
# gets its answer, the same page from another origin cannot; positions and
# sizes as given, a hidden window stays unmapped, close from another script
# thread ends run, a Widget call from another thread waits for the GTK
# thread's loop; without a display the constructor fails.
#   webview_test.sh <bare tarvo> <repository root>
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
start_virtual_display || { echo "webview: skipped"; exit 0; }
servers=
trap 'kill $servers $display_server 2>/dev/null; cleanup' EXIT

serve() {
    python3 -m http.server --bind 127.0.0.1 --directory "$here/webview" "$1" >/dev/null 2>&1 &
    servers="$servers $!"
}
bound_port=$(free_port)
other_port=$(free_port)
serve "$bound_port"
serve "$other_port"

mkdir -p "$work/app/scripts"
cp "$exe" "$work/app/tarvo"
cp "$here/webview/startup.js" "$work/app/scripts/startup.js"
wait_until 60 "curl -s -o /dev/null http://127.0.0.1:$bound_port/ && curl -s -o /dev/null http://127.0.0.1:$other_port/" ||
    fail "the page servers do not answer"
(cd "$work/app" && exec ./tarvo "http://127.0.0.1:$bound_port" "http://127.0.0.1:$other_port") >"$work/out" 2>&1 &
agent=$!

wait_for "$work/out" 30 '^call \["answer"' || fail "no round trip with the page: $(cat "$work/out")"
grep -q '^call \[1,"a"\]$' "$work/out" || fail "the page's arguments did not arrive as one array"
grep -q '^call \["answer",{"got":\[1,"a"\]}\]$' "$work/out" || fail "the page did not get the host's answer"

shown=$(grep -n '^probe shown from a thread$' "$work/out" | cut -d: -f1)
turns=$(grep -n '^loop turns$' "$work/out" | cut -d: -f1)
[ -n "$shown" ] && [ -n "$turns" ] && [ "$shown" -gt "$turns" ] ||
    fail "a Widget call from another thread did not wait for the GTK thread's loop: $(grep -n 'probe\|loop' "$work/out")"
xdotool search --onlyvisible --name '^Probe$' >/dev/null || fail "the Widget window shown from another thread is not mapped"

hidden=$(sed -n 's/^hidden hWnd=\([0-9]*\) .*/\1/p' "$work/out")
bound=$(sed -n 's/^bound hWnd=\([0-9]*\) .*/\1/p' "$work/out")
grep -q '^hidden hWnd=[1-9][0-9]* x=10 y=-2147483648 w=-2147483648 h=-2147483648 sizeMode=0 visible=0$' "$work/out" ||
    fail "the hidden window's record: $(grep '^hidden' "$work/out")"
grep -q '^bound hWnd=[1-9][0-9]* x=120 y=80 w=640 h=480 sizeMode=0 visible=1$' "$work/out" ||
    fail "the bound window's record: $(grep '^bound' "$work/out")"
xdotool search --onlyvisible --name '^Hidden view$' >/dev/null && fail "the hidden window is mapped"
[ -n "$hidden" ] && xdotool search --name '^Hidden view$' | grep -qx "$hidden" || fail "the hidden window is not window $hidden"
geometry=$(xdotool getwindowgeometry "$bound" 2>&1)
printf '%s\n' "$geometry" | grep -q 'Geometry: 640x480' || fail "the bound window's size: $geometry"
printf '%s\n' "$geometry" | grep -q 'Position: 120,80' || fail "the bound window's position: $geometry"
command -v import >/dev/null && import -window root "$(dirname "$exe")/../webview.png" 2>/dev/null

wait_for "$work/out" 10 '^bound closed hWnd=undefined$' || fail "close from another thread did not end run"
wait_for "$work/out" 20 '^done$' || fail "the foreign window did not close: $(tail -3 "$work/out")"
grep -q '"foreign"\|^call .*page' "$work/out" && fail "a page of another origin reached the host"
[ "$(grep -c '^call ' "$work/out")" -eq 2 ] || fail "calls other than the bound page's: $(grep '^call ' "$work/out")"

cp "$here/webview/startup.js" "$work/app/scripts/startup.js"
out=$(cd "$work/app" && env -u DISPLAY -u WAYLAND_DISPLAY ./tarvo x y 2>&1)
printf '%s\n' "$out" | grep -q 'WebView: Failed to create webview' || fail "without a display: $out"

[ $failures -eq 0 ] && echo "webview: all checks passed"
exit $failures
