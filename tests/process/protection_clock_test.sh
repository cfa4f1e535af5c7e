#!/bin/sh
# Steps of the wall clock during a countdown on battery: the agent runs with
# its wall clock shifted by libfaketime (the uptime and monotonic clocks left
# alone), set 1 h back after the mains cut, then 1 h forward twice. The UPS's
# readings keep coming (RunTimeToEmpty, which the simulated battery lowers
# every 18 s or so, falls after every step) and the power-off comes on the
# 60 s timer.
#   protection_clock_test.sh <tarvo with its package> <repository root>
set -u
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/protection_common.sh"
faketime=/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1
[ -e "$faketime" ] || { fail "libfaketime is not installed (Debian package faketime)"; exit 1; }
offset="$work/wall_offset"
echo "+0" > "$offset"
timer=60

# Waits on monotonic conditions are left alone too (FAKETIME_FORCE_MONOTONIC_FIX=0),
# as a real step of the wall clock leaves them.
start_agent stepped $timer env LD_PRELOAD="$faketime" FAKETIME_DONT_FAKE_MONOTONIC=1 FAKETIME_FORCE_MONOTONIC_FIX=0 \
    FAKETIME_TIMESTAMP_FILE="$offset" FAKETIME_CACHE_DURATION=1
wait_ready stepped || { report stepped; exit 1; }
log=$(agent_log stepped)
readings() { grep -c "'UPS.PowerSummary.RunTimeToEmpty' = " "$log"; }
cut_mains stepped
sleep 4
# Each step, then a new reading within 20 s.
for step in -1h +0 +1h; do
    echo "$step" > "$offset"
    before=$(readings)
    if wait_until 20 "[ \$(grep -c \"'UPS.PowerSummary.RunTimeToEmpty' = \" '$log') -gt $before ]"; then
        echo "wall clock at $step: RunTimeToEmpty read again"
    else
        fail "the readings stopped after the step to $step"
    fi
done
wait_power_off stepped 30 || fail "no power-off within the timer + 13 s"
check_power_off stepped $timer
stop_agents
report stepped
