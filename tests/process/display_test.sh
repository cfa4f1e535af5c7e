#!/bin/sh
# The UI window process (-open) beside the agent on the simulated UPS: the
# window shows the live web UI with the product's icon at the user's stored
# position, and comes back there after a restart; the popup and stop signals
# are obeyed, a lasting systray signal starts one systray while none runs, the state file
# records the close; without a display the page goes to the browser opener
# and no state is written.
#   display_test.sh <tarvo with its package> <repository root>
set -u
. "$(dirname "$0")/common.sh"
start_virtual_display || { echo "display: skipped"; exit 0; }

port=$(free_port)
mkdir -p "$work/run/data"
printf '{"httpServers": {"http": {"port": %s}}}\n' "$port" > "$work/run/data/config.json"
cp "$exe" "$work/run/tarvo"
(cd "$work/run" && exec ./tarvo -start > "$work/agent.log" 2>&1) &
agent=$!
wait_for "$work/run/data/status.json" 15 '"UPS.PowerSummary.PresentStatus.ACPresent": 1' || fail "the agent did not measure the UPS"

state="$work/state/qzv-qhy"
mkdir -p -m 0700 "$work/state" "$state"
printf '{"posX": 300, "posY": 50}\n' > "$state/qhy.tester.json"

# Starts -open and waits for its window: sets display (the process) and window.
# $2: how env sets the user's name (USER=tester unless given).
open_window() {
    (cd "$work/run" && exec env ${2:-USER=tester} XDG_STATE_HOME="$work/state" ./tarvo -open > "$work/display$1.log" 2>&1) &
    display=$!
    window=
    i=0
    while [ -z "$window" ] && [ $i -lt 100 ]; do
        window=$(xdotool search --onlyvisible --name '^Tavex UPS Halyard$' 2>/dev/null | head -n 1)
        sleep 0.2
        i=$((i + 1))
    done
    [ -n "$window" ] || fail "no window titled Tavex UPS Halyard: $(cat "$work/display$1.log")"
}

# The window's place on the X server, and the open window in the state file.
check_window() {
    geometry=$(xdotool getwindowgeometry "$window" 2>&1)
    printf '%s\n' "$geometry" | grep -q "Position: $1" || fail "$3: not at $1: $geometry"
    printf '%s\n' "$geometry" | grep -q "Geometry: $2" || fail "$3: not $2: $geometry"
    grep -q '"show": true' "$state/qhy.tester.json" || fail "$3: the open window is not recorded"
    grep -q "\"pid\": $display" "$state/qhy.tester.json" || fail "$3: the process id is not recorded"
}

# Waits until the stop signal has closed the window; prints how long it took.
stop_window() {
    touch "$work/run/stop_display"
    start=$(date +%s%N)
    i=0
    while kill -0 "$display" 2>/dev/null && [ $i -lt 1200 ]; do sleep 0.05; i=$((i + 1)); done
    kill -0 "$display" 2>/dev/null && fail "$1: stop_display did not close the window"
    echo "display: $1 closed $(( ($(date +%s%N) - start) / 1000000 )) ms after stop_display"
    [ -e "$work/run/stop_display" ] && fail "$1: stop_display is still there"
}

open_window 1
check_window 300,50 900x800 "first start"
[ "$(stat -c %a "$state")" = 700 ] || fail "the state folder is open to others"
# The product's icon (32x32, its blue 0xFF004B9E in the first row) on the window.
if command -v xprop >/dev/null; then
    icon=$(xprop -id "$window" -notype 32c _NET_WM_ICON 2>&1 | head -c 400)
    printf '%s\n' "$icon" | grep -q '^_NET_WM_ICON = 32, 32, .*4278209438' || fail "the window has not the product's icon: $icon"
fi
# The web UI needs a few seconds to render under the software renderer.
sleep 10
command -v import >/dev/null && import -window root "$(dirname "$exe")/display.png" 2>/dev/null

# A lasting systray signal starts one systray, and no second one while it
# runs: 26 s hold a first start and, more than 20 s later, the moment a
# second would come.
touch "$work/run/start_systray"
systrays() { ps -o pid=,args= --ppid "$display" | awk '$NF == "-systray" { print $1 }'; }
# On a slow machine the signal is held until the systray has started.
sleep 26
i=0
while [ -z "$(systrays)" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
rm -f "$work/run/start_systray"
systrays=$(systrays)
[ "$(printf '%s' "$systrays" | grep -c .)" -eq 1 ] || fail "start_systray for 26 s started $(printf '%s' "$systrays" | grep -c .) systrays"
[ -n "$systrays" ] && kill $systrays

touch "$state/popup_display"
i=0
while [ -e "$state/popup_display" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
[ -e "$state/popup_display" ] && fail "popup_display was not taken"

# Moved by the user, the window still opens at the stored place next time.
xdotool windowmove "$window" 500 400
wait_until 60 "xdotool getwindowgeometry $window | grep -q 'Position: 500,400'" || fail "the window did not move"
stop_window "first start"
grep -q '"show": false' "$state/qhy.tester.json" || fail "the close is not recorded: $(cat "$state/qhy.tester.json")"
grep -q '"pid"' "$state/qhy.tester.json" && fail "the process id stayed"
grep -q '"posX": 300' "$state/qhy.tester.json" || fail "the position was lost"

open_window 2
check_window 300,50 900x800 "restart"
sleep 5
command -v import >/dev/null && import -window root "$(dirname "$exe")/display_restart.png" 2>/dev/null
stop_window "restart"
grep -q '"show": false' "$state/qhy.tester.json" || fail "the second close is not recorded"

# Without USER and LOGNAME the state file takes the account's own name.
open_window 3 "-u USER -u LOGNAME"
wait_for "$state/qhy.$(id -un).json" 10 '"show": true' || fail "no state file of the account: $(ls "$state")"
stop_window "no user variables"
[ -e "$state/qhy..json" ] && fail "a state file without a user name"

# Without a display the page goes to the opener and no state is written.
printf '#!/bin/sh\necho "$*" >> "%s"\n' "$work/opened" > "$work/opener.sh"
chmod +x "$work/opener.sh"
(cd "$work/run" && env -u DISPLAY -u WAYLAND_DISPLAY USER=tester XDG_STATE_HOME="$work/nostate" \
    TARVO_OPEN_COMMAND="$work/opener.sh" ./tarvo -open > "$work/nodisplay.log" 2>&1)
wait_for "$work/opened" 5 "http://127.0.0.1:$port/" || fail "the browser opener did not get the page: $(cat "$work/nodisplay.log")"
[ -e "$work/nostate" ] && fail "a state folder was written without a window"

[ $failures -eq 0 ] && echo "display: all checks passed"
exit $failures
