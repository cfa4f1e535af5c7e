#!/bin/sh
# The shutdown timer on battery, end to end: two agents on simulated UPSs,
# with timers of 20 and 130 s, lose the mains at the same time. Each asks
# for the power-off at or after its timer from the cut and within the timer
# + 13 s (checks every 10 s, the action script's 5 s), and announces each
# countdown value once.
#   protection_timer_test.sh <tarvo with its package> <repository root>
set -u
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/protection_common.sh"

start_agent short 20
start_agent long 130
wait_ready short && wait_ready long
cut_mains short
cut_mains long
wait_power_off short 40 || fail "short: no power-off within 40 s"
wait_power_off long 130 || fail "long: no power-off within 150 s"
# One more check passes after each launch.
sleep 11
for name in short long; do
    check_power_off $name "$(sed -n 's/.*"shutdownTimer": \([0-9]*\).*/\1/p' "$work/$name/data/config.json")"
    check_notices $name
done
stop_agents
report short long
