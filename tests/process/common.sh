# Shared by the process tests, sourced with the two arguments every one of
# them takes: <tarvo with its package> <repository root>.
# Gives exe, top, work (a fresh folder, removed at exit with the agent in
# $agent), fail, failures, wait_for, wait_until, free_port and the simulator's variables.
exe="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
top=$(cd "$2" && pwd)
work=$(mktemp -d)
agent=
cleanup() {
    [ -n "$agent" ] && kill -9 "$agent" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# Waits up to $2 seconds for file $1 to match the pattern $3.
wait_for() {
    i=0
    while [ $i -lt $(( $2 * 10 )) ]; do
        grep -q -- "$3" "$1" 2>/dev/null && return 0
        sleep 0.1
        i=$((i + 1))
    done
    return 1
}

# Waits up to $1 seconds for the command $2 to succeed.
wait_until() {
    i=0
    while [ $i -lt $(( $1 * 10 )) ]; do
        sh -c "$2" >/dev/null 2>&1 && return 0
        sleep 0.1
        i=$((i + 1))
    done
    return 1
}

# True when the service manager rates the exposure of unit file $1 at $2
# or under (0 is the safest, 10 the worst); the rating is left in $exposure.
unit_exposure_within() {
    exposure=$(systemd-analyze security --offline=yes "$1" 2>/dev/null |
        sed -n 's/^.*Overall exposure level for .*: \([0-9.]*\) .*$/\1/p')
    awk -v e="$exposure" -v limit="$2" 'BEGIN { exit !(e != "" && e <= limit) }'
}

# True when the unit file $1 runs <folder $2>/tarvo in folder $2, read as the
# stand-in manager reads units (by the real manager's rules).
unit_names_folder() {
    python3 - "$1" "$2" "$top" <<'PYTHON'
import os, sys
sys.path.insert(0, os.path.join(sys.argv[3], 'tests/scripts/service'))
os.environ['TARVO_UNIT_DIR'] = os.path.dirname(sys.argv[1])
import fake_systemctl
fields = fake_systemctl.parse_unit(os.path.basename(sys.argv[1]))
program = fake_systemctl.unquote_command(fields['ExecStart'])[0]
# The manager strips a slash at the end of a path.
folder = os.path.normpath(fields['WorkingDirectory'].replace('%%', '%'))
sys.exit(0 if program == sys.argv[2] + '/tarvo' and folder == sys.argv[2] else 1)
PYTHON
}

# A loopback port nobody listens on.
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

export TARVO_USB_BACKEND=sim
export TARVO_USB_SIM_FIXTURE="$top/package/bin/sim_ups.txt"
export TARVO_USB_SIM_CONTROL="$work/sim_control"
export TARVO_UDEV_RULES_DIR="$work/udev"
export TARVO_POWER_COMMAND=/bin/true
: > "$work/sim_control"

# A virtual X display of its own for the window tests: sets DISPLAY and
# $display_server (killed at exit); false when Xvfb, xdotool or WebKitGTK
# is missing.
display_server=
start_virtual_display() {
    for tool in Xvfb xdotool; do
        command -v $tool >/dev/null || { echo "skipped, $tool is not installed"; return 1; }
    done
    [ -e /usr/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so.0 ] || { echo "skipped, no WebKitGTK 4.1"; return 1; }
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
    display_server=$!
    trap 'kill $display_server 2>/dev/null; cleanup' EXIT
    wait_for "$work/display" 10 '[0-9]' || { echo "FAIL no virtual display"; exit 1; }
    export DISPLAY=":$(cat "$work/display")"
}

# Starts the agent in the fresh run folder $run with the settings text $1
# and the stub power tool, which logs its calls to $work/power_calls.log;
# waits until the simulated UPS is read and protection is ready. $log is
# the agent's log.
start_protected_agent() {
    run="$work/run"
    mkdir -p "$run/data"
    cp "$exe" "$run/tarvo"
    cp "$top/tests/scripts/protection_power_stub.sh" "$work/power_stub.sh"
    chmod 755 "$work/power_stub.sh"
    printf '%s\n' "$1" > "$run/data/config.json"
    export TARVO_POWER_COMMAND="$work/power_stub.sh" TARVO_POWER_STUB_LOG="$work/power_calls.log"
    (cd "$run" && exec ./tarvo -start > "$work/console.log" 2>&1) &
    agent=$!
    wait_for "$run/data/status.json" 20 '"UPS.PowerSummary.PresentStatus.ACPresent": 1' || fail "the simulated UPS is not acquired"
    log="$run/data/logs/$(ls "$run/data/logs/" 2>/dev/null | head -n 1)"
    wait_for "$log" 30 "'ready' = 1" || fail "protection is not ready"
}

# Stops the agent and prints the line the test entries look for, or the
# end of its log with the count of failures.
finish_agent_test() {
    kill "$agent"
    wait "$agent" 2>/dev/null
    agent=
    if [ "$failures" -eq 0 ]; then
        echo "all checks passed"
    else
        echo "--- agent log"; tail -n 80 "$log"
        echo "$failures failure(s)"
    fi
}
