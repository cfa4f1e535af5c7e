#!/bin/sh
# Protection end to end: the agent on the simulated UPS with a 20 s timer on
# battery and a stub power tool. A mains cut restored in time cancels the
# countdown; a lasting cut programs the UPS's shut-off and runs the packaged
# action script once, which asks the power tool to shut down with the
# agent's inputs in its environment. The last line gives the seconds from
# the cut to the power-off request (the script waits 5 s before it).
#   protection_mains_test.sh <tarvo with its package> <repository root>
set -u
. "$(dirname "$0")/common.sh"
timer=20
run="$work/run"

# Waits up to $2 seconds for file $1 to hold more than $4 lines matching $3.
wait_for_more() {
    i=0
    while [ $i -lt $(( $2 * 10 )) ]; do
        [ "$(grep -c -- "$3" "$1" 2>/dev/null)" -gt "$4" ] && return 0
        sleep 0.1
        i=$((i + 1))
    done
    return 1
}

now() { date +%s.%N; }

# The run folder holds the executable and its settings only: the action
# script is the package's own. The power tool's stub records the inputs
# the script passed on with its power-off request.
mkdir -p "$run/data"
cp "$exe" "$run/tarvo"
cat > "$work/power_stub.sh" <<STUB
#!/bin/sh
if [ "\${1:-}" = poweroff ]; then
    {
        echo "start=\$(date +%s.%N)"
        env | grep -E '^(action|shutdownReason|shutdownDuration|shutdownDelay|appTitle|logFile)='
        echo "--"
    } >> "$run/action_runs.txt"
fi
exec "$top/tests/scripts/protection_power_stub.sh" "\$@"
STUB
chmod 755 "$work/power_stub.sh"
port=$(free_port)
cat > "$run/data/config.json" <<CONFIG
{"httpServers": {"http": {"port": $port}},
 "protection": {"shutdownTimer": $timer}}
CONFIG

export TARVO_POWER_COMMAND="$work/power_stub.sh"
export TARVO_POWER_STUB_LOG="$work/power_calls.log"
(cd "$run" && exec ./tarvo -start > "$work/console.log" 2>&1) &
agent=$!

wait_for "$run/data/status.json" 15 '"UPS.PowerSummary.PresentStatus.ACPresent": 1' || fail "the simulated UPS is not acquired within 15 s"
log="$run/data/logs/$(ls "$run/data/logs/" 2>/dev/null | head -n 1)"
wait_for "$log" 30 "'ready' = 1" || fail "protection is not ready within 30 s"

# A cut restored before the date: the countdown starts and is called off.
echo 'mains off' >> "$work/sim_control"
wait_for "$log" 25 "'shutdownReason' = \"shutdownTimer\"" || fail "no countdown on battery"
none="'shutdownReason' = \"none\""
cancels=$(grep -c -- "$none" "$log")
echo 'mains on' >> "$work/sim_control"
wait_for_more "$log" 25 "$none" "$cancels" || fail "restoring mains did not cancel the countdown"
[ -f "$run/action_runs.txt" ] && fail "an action ran although mains came back"
grep -q poweroff "$work/power_calls.log" 2>/dev/null && fail "the power tool was asked to shut down"

# A lasting cut: the shut-off, one run of the action script, the shutdown.
cut=$(now)
echo 'mains off' >> "$work/sim_control"
wait_for "$run/action_runs.txt" $(( timer + 45 )) '^--$' || fail "the action script did not ask for the power-off"
started=$(sed -n 's/^start=//p' "$run/action_runs.txt" | head -n 1)
for expected in action=shutdown shutdownReason=shutdownTimer shutdownDuration=60 \
        "appTitle=Tavex UPS Halyard" "logFile=$log"; do
    grep -qxF "$expected" "$run/action_runs.txt" || fail "the action script's inputs lack '$expected'"
done
# A check that comes a second late rounds the delay down to -1.
grep -qxE 'shutdownDelay=(0|-1)' "$run/action_runs.txt" || fail "the action ran before the delay was out"
grep -q "Set 'UPS.PowerSummary.DelayBeforeReboot' = 60" "$log" || fail "the UPS did not receive its shut-off and restart delay"
wait_for "$work/power_calls.log" 15 '^poweroff --message=UPS Triggered Shutdown: Time on battery limit reached$' ||
    fail "the power tool did not receive the shutdown"
grep -q '^can-hibernate$' "$work/power_calls.log" || fail "hibernation was not asked for"
wait_for "$log" 5 " action.sh UPS Triggered Shutdown: Time on battery limit reached" || fail "no action line in the agent's log"
# One more check passes while the launch is armed: no second run.
sleep 12
runs=$(grep -c '^--$' "$run/action_runs.txt")
[ "$runs" -eq 1 ] || fail "the action script ran $runs times"

kill "$agent"
wait "$agent" 2>/dev/null
agent=
if [ "$failures" -eq 0 ]; then
    echo "all checks passed"
    [ -n "$started" ] && awk -v a="$cut" -v b="$started" -v t="$timer" \
        'BEGIN { printf "mains cut to power-off request: %.1f s (timer %d s, checks every 10 s, the script waits 5 s)\n", b - a, t }'
else
    echo "--- agent log"; cat "$log"
    echo "$failures failure(s)"
fi
