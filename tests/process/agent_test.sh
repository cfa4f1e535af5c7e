#!/bin/sh
# The agent as a user runs it: a fresh run folder, the simulated UPS, its
# files, its stop on signals, and the troubles it must survive.
#   agent_test.sh <tarvo with its package> <repository root>
set -u
. "$(dirname "$0")/common.sh"

port=$(free_port)

# Starts the agent in the run folder with the port set; waits for its log.
start() {
    mkdir -p "$work/run/data"
    [ -f "$work/run/data/config.json" ] || printf '{"httpServers": {"http": {"port": %s}}}\n' "$port" > "$work/run/data/config.json"
    cp "$exe" "$work/run/tarvo"
    (cd "$work/run" && exec ./tarvo -start > "$work/console.log" 2>&1) &
    agent=$!
}

stop_with() {
    kill -"$1" "$agent"
    wait "$agent"
    status=$?
    agent=
    return $status
}

start
wait_for "$work/run/data/status.json" 60 '"UPS.PowerSummary.PresentStatus.ACPresent": 1' || fail "the simulated UPS is not in the status dump"
wait_for "$work/run/data/config.json" 60 '"localization"' || fail "data/config.json has no language"
log=$(ls "$work/run/data/logs/" 2>/dev/null | head -n 1)
case "$log" in
    [0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]_[0-9][0-9][0-9][0-9][0-9][0-9].log) ;;
    *) fail "log file named '$log'" ;;
esac
grep -q '|Start *|Run Tavex UPS Halyard v' "$work/run/data/logs/$log" || fail "no Run line in the log"
grep -q '|Start *|Operating System: ' "$work/run/data/logs/$log" || fail "no Operating System line in the log"
wait_until 60 "curl -s -o /dev/null -w '%{http_code}' http://127.0.0.1:$port/ | grep -q 200" || fail "the web UI is not served on port $port"

echo 'mains off' >> "$work/sim_control"
wait_for "$work/run/data/status.json" 60 '"UPS.PowerSummary.PresentStatus.ACPresent": 0' || fail "mains cut not in the status dump"
# The settings are written once a second: the stop must keep what was written.
wait_for "$work/run/data/config.json" 60 '"powerSource"' || fail "the power source is not saved"

stop_with TERM || fail "SIGTERM exit status $status"
grep -q "Ending program with message" "$work/run/data/logs/$log" || fail "no stop line in the log"
grep -q "Stopping Application" "$work/run/data/logs/$log" || fail "no Stopping Application line"
grep -q '"powerSource"' "$work/run/data/config.json" || fail "settings lost at stop"

# The next start finds its settings; SIGINT stops it the same way.
echo 'mains on' >> "$work/sim_control"
start
wait_for "$work/run/data/status.json" 60 '"UPS.PowerSummary.PresentStatus.ACPresent": 1' || fail "second start: no UPS"
stop_with INT || fail "SIGINT exit status $status"

# No UPS at all, the port taken, an unreadable data/config.json: it runs on.
printf '{"httpServers": {"http": {"port": %s}}, "protection": ' "$port" > "$work/run/data/config.json"
export TARVO_USB_SIM_FIXTURE="$work/none.txt"
(cd "$work" && exec python3 -m http.server "$port" --bind 127.0.0.1 >/dev/null 2>&1) &
holder=$!
wait_until 60 "curl -s -o /dev/null http://127.0.0.1:$port/" || fail "the port holder does not listen"
start
wait_for "$work/console.log" 60 "'data/config.json' cannot be read: invalid json at line 1, column" || fail "the bad config.json is not reported"
wait_until 60 "cat '$work/run/data/logs/'*.log | grep -q \"'data/config.json' cannot be read: .*; the settings in memory stay until it is corrected\"" ||
    fail "the bad config.json is not reported in the log file"
# It runs on for a while after the reports.
sleep 8
kill -0 "$agent" 2>/dev/null || fail "the agent ended with no UPS, the port taken and a bad config"
grep -q '"protection": $' "$work/run/data/config.json" || fail "the bad config.json was written over"
[ -e "$work/run/data/config.json.invalid" ] && fail "the bad config.json was renamed aside"
stop_with TERM || fail "third stop exit status $status"
kill "$holder" 2>/dev/null

[ $failures -eq 0 ] && echo "agent: all checks passed"
exit $failures
