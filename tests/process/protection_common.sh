# Shared by the protection timing tests, sourced after common.sh: agents on
# the simulated UPS, each in a run folder of its own with a shutdown timer, a
# stub power tool that records when the power-off is asked for, and the
# checks of what the countdown announced.
# Gives now, seconds_between, start_agent, wait_ready, cut_mains,
# wait_power_off, check_power_off, check_notices and stop_agents.

now() { date +%s.%N; }
seconds_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

cat > "$work/power_stub.sh" <<'STUB'
#!/bin/sh
# The real time, also for an agent under libfaketime.
[ "${1:-}" = poweroff ] && LD_PRELOAD= date +%s.%N >> "$TARVO_POWER_STUB_LOG.times"
exec "$TARVO_TEST_TOP/tests/scripts/protection_power_stub.sh" "$@"
STUB
chmod 755 "$work/power_stub.sh"
export TARVO_TEST_TOP="$top" TARVO_POWER_COMMAND="$work/power_stub.sh"
agents=""

# start_agent <name> <shutdown timer> [command prefix ...]: the agent in
# $work/<name>, its pid in $work/<name>/pid. Started again in the same
# folder, it keeps its settings (its device list, its port).
start_agent() {
    name=$1 timer=$2
    shift 2
    run="$work/$name"
    mkdir -p "$run/data"
    cp "$exe" "$run/tarvo"
    [ -e "$run/data/config.json" ] ||
        printf '{"httpServers": {"http": {"port": %s}}, "protection": {"shutdownTimer": %s, "shutdownType": "shutdown"}}\n' \
            "$(free_port)" "$timer" > "$run/data/config.json"
    [ -e "$run/sim_control" ] || : > "$run/sim_control"
    (
        cd "$run" || exit 1
        export TARVO_USB_SIM_CONTROL="$run/sim_control" TARVO_POWER_STUB_LOG="$run/power_calls.log"
        exec "$@" ./tarvo -start >> "$run/console.log" 2>&1
    ) &
    echo $! > "$run/pid"
    agents="$agents $!"
}

agent_log() {
    echo "$work/$1/data/logs/$(ls "$work/$1/data/logs/" 2>/dev/null | tail -n 1)"
}

# wait_ready <name>: the unit is read and the protection ready.
wait_ready() {
    wait_for "$work/$1/data/status.json" 20 '"UPS.PowerSummary.PresentStatus.ACPresent": 1' || { fail "$1: the unit is not acquired"; return 1; }
    wait_until 30 "grep -q \"'ready' = 1\" '$(agent_log "$1")'" || { fail "$1: protection is not ready"; return 1; }
}

# cut_mains <name>: the time of the cut in $work/<name>/cut.
cut_mains() {
    now > "$work/$1/cut"
    echo 'mains off' >> "$work/$1/sim_control"
}

# wait_power_off <name> <seconds>: true once the power-off is asked for.
wait_power_off() {
    wait_for "$work/$1/power_calls.log.times" "$2" '[0-9]'
}

# check_power_off <name> <timer>: the power-off came once, at or after the
# timer from the cut and within the timer + 13 s (the action script waits 5 s).
check_power_off() {
    times="$work/$1/power_calls.log.times"
    if ! [ -s "$times" ]; then
        fail "$1: no power-off"
        return
    fi
    after=$(seconds_between "$(cat "$work/$1/cut")" "$(head -n 1 "$times")")
    echo "$1: mains cut to power-off $after s (timer $2 s)"
    awk -v s="$after" -v t="$2" 'BEGIN { exit !(s >= t && s <= t + 13) }' || fail "$1: power-off $after s after the cut, timer $2 s"
    [ "$(wc -l < "$times")" -eq 1 ] || fail "$1: $(wc -l < "$times") power-off requests"
}

# check_notices <name>: the countdown notices of the dump's alarms, each
# value once: the first one, then the values due below it, "0" at level 3.
check_notices() {
    seen=$(grep -o '"[0-9]*|[0-9]|System|Local.RunTimeToShutdown/[0-9-]*"' "$work/$1/data/status.json" |
        sed 's/^"[0-9]*|\([0-9]\)|System|Local.RunTimeToShutdown\/\([0-9-]*\)"$/\1:\2/' | tr '\n' ' ')
    first=${seen#*:}
    first=${first%% *}
    expected=$(awk -v f="$first" 'BEGIN {
        s = "2:" f " "
        for (d = f - 10; d > 0; d -= 10) if (d <= 60 || (d <= 180 && d % 30 == 0) || d % 60 == 0) s = s "2:" d " "
        print s "3:0 " }')
    echo "$1: countdown notices $seen"
    [ "$seen" = "$expected" ] || fail "$1: notices '$seen', expected '$expected'"
}

stop_agents() {
    for pid in $agents; do kill "$pid" 2>/dev/null; done
    for pid in $agents; do wait "$pid" 2>/dev/null; done
    agents=""
}

# On failure, the end of each agent's log.
report() {
    if [ "$failures" -eq 0 ]; then
        echo "all checks passed"
        return
    fi
    for name in "$@"; do
        echo "--- $name log"
        tail -n 80 "$(agent_log "$name")"
    done
    echo "$failures failure(s)"
}
trap 'for pid in $agents; do kill -9 "$pid" 2>/dev/null; done; cleanup' EXIT
