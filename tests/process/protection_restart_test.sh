#!/bin/sh
# The countdown on battery outlives what happens to the agent and the unit
# after the cut: a unit unplugged 1 s after the cut, and one whose three
# delay reports stop answering just before it, still bring the power-off on
# their 20 s timer, and an agent restarted 40 s into a 60 s timer (by TERM,
# or killed) takes the countdown up again from the cut, so the power-off
# comes within 70 s of it. The four agents run side by side.
#   protection_restart_test.sh <tarvo with its package> <repository root>
set -u
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/protection_common.sh"

start_agent unplug 20
start_agent stall 20
start_agent term 60
start_agent kill 60
for name in unplug stall term kill; do wait_ready $name; done
printf 'stall F012\nstall F013\nstall F014\n' >> "$work/stall/sim_control"
for name in unplug stall term kill; do cut_mains $name; done
sleep 1
echo unplug >> "$work/unplug/sim_control"

sleep 39
for signal in TERM KILL; do
    name=$(echo $signal | tr A-Z a-z)
    pid=$(cat "$work/$name/pid")
    kill -$signal "$pid"
    wait "$pid" 2>/dev/null
    start_agent $name 60
done
for name in unplug stall; do
    wait_power_off $name 5 || fail "$name: no power-off on the timer"
done
for name in term kill; do
    wait_power_off $name 30 || fail "$name: no power-off within 70 s of the cut"
done
check_power_off unplug 20
check_power_off stall 20
for name in term kill; do
    times="$work/$name/power_calls.log.times"
    [ -s "$times" ] || continue
    after=$(seconds_between "$(cat "$work/$name/cut")" "$(head -n 1 "$times")")
    echo "$name: mains cut to power-off $after s, restarted 40 s after the cut (timer 60 s)"
    awk -v s="$after" 'BEGIN { exit !(s >= 60 && s <= 70) }' || fail "$name: power-off $after s after the cut"
    grep -q "on battery since [0-9]* s, before this start" "$(agent_log $name)" || fail "$name: the restart did not take the time on battery up"
done
stop_agents
report unplug stall term kill
