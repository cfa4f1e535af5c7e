#!/bin/sh
# Communication faults of the simulated UPS: stalled status, capacity and
# identification reports at start and in mid-run, and a status report that
# answers 5 s or 60 s late. Each raises the communication alarm within the
# time-out and no "restored" alarm comes before the fault is cleared; once
# cleared the status is read again, and at the end a mains cut still leads
# to the shutdown.
#   communication_alarm_test.sh <tarvo with its package> <repository root>
set -u
. "$(dirname "$0")/common.sh"
timeout=30
# From the clear: the next scan (5 s), the first reads, the next check (10 s).
restore_within=30
run="$work/run"
dump="$run/data/status.json"
port=$(free_port)
cp "$top/tests/scripts/protection_power_stub.sh" "$work/power_stub.sh"
chmod 755 "$work/power_stub.sh"
export TARVO_POWER_COMMAND="$work/power_stub.sh" TARVO_POWER_STUB_LOG="$work/power_calls.log"

count() { n=$(grep -c "$1" "$dump" 2>/dev/null); echo "${n:-0}"; }
lost() { count '|4|System|System.CommunicationLost/1'; }
restored() { count '|1|System|System.CommunicationLost/0'; }
now() { date +%s; }

# Waits up to $1 seconds for the count of $2 to pass $3.
wait_count() {
    end=$(( $(now) + $1 ))
    while [ "$(now)" -le "$end" ]; do
        [ "$($2)" -gt "$3" ] && return 0
        sleep 0.2
    done
    return 1
}

# One fault: $1 its name, then the sim commands that make it.
fault() {
    name=$1
    shift
    lost_before=$(lost)
    restored_before=$(restored)
    start=$(now)
    for command in "$@"; do echo "$command" >> "$work/sim_control"; done
    if wait_count "$timeout" lost "$lost_before"; then
        echo "$name: communication alarm after $(( $(now) - start )) s"
    else
        fail "$name: no communication alarm within $timeout s"
    fi
    sleep 8
    [ "$(restored)" -gt "$restored_before" ] && fail "$name: restored while the fault lasts"
    cleared=$(now)
    echo clear >> "$work/sim_control"
    if wait_count "$restore_within" restored "$restored_before"; then
        echo "$name: restored $(( $(now) - cleared )) s after the clear"
    else
        fail "$name: not restored within $restore_within s of the clear"
    fi
}

mkdir -p "$run/data"
cp "$exe" "$run/tarvo"
# As an earlier run left it: the unit listed and chosen as power source.
cat > "$run/data/config.json" <<CONFIG
{"httpServers": {"http": {"port": $port}},
 "acquisition": {"devices": {"17C4846730": {"type": "hid_pdc"}}},
 "protection": {"shutdownTimer": 10, "powerSource": "17C4846730"}}
CONFIG
# Stalled before the agent starts: the unit is found but never read.
printf 'stall F001\nstall F006\nstall F012\n' > "$work/sim_control"
started=$(now)
(cd "$run" && exec ./tarvo -start > "$work/console.log" 2>&1) &
agent=$!
if wait_count "$timeout" lost 0; then
    echo "stalled reports at start: communication alarm after $(( $(now) - started )) s"
else
    fail "at start: no communication alarm"
fi
log="$run/data/logs/$(ls "$run/data/logs/" 2>/dev/null | head -n 1)"
sleep 10
[ "$(restored)" -gt 0 ] && fail "at start: restored while the reports are stalled"
grep -q "'ready' = 1" "$log" && fail "at start: protection ready without data"
cleared=$(now)
echo clear >> "$work/sim_control"
if wait_count "$restore_within" restored 0; then
    echo "stalled reports at start: restored $(( $(now) - cleared )) s after the clear"
else
    fail "at start: not restored after the clear"
fi
wait_for "$dump" 5 '"UPS.PowerSummary.PresentStatus.ACPresent": 1' || fail "at start: the status is not read after the clear"

fault "stalled reports in mid-run" 'stall F001' 'stall F006' 'stall F012'
fault "status report 5 s late" 'delay F006 5000'
fault "status report 60 s late" 'delay F006 60000'

# The status is read again: a real mains cut leads to the shutdown.
echo 'mains off' >> "$work/sim_control"
wait_for "$dump" 10 '"UPS.PowerSummary.PresentStatus.ACPresent": 0' || fail "the mains cut is not read"
wait_for "$work/power_calls.log" 40 '^poweroff' || fail "no shutdown after the mains cut"

finish_agent_test
