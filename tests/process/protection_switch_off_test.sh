#!/bin/sh
# The UPS output switched off from the device settings, as the web UI's
# output control does, with a 30 s delay. The protection launches the
# shutdown at its next check, the date being already past, and records it
# as the end of any countdown: the delay at 0 and one "Shutdown now" in the
# alarm history, before the action script asks for the power-off.
#   protection_switch_off_test.sh <tarvo with its package> <repository root>
set -u
. "$(dirname "$0")/common.sh"
uid=17C4846730
port=$(free_port)
api() { curl -s --max-time 10 --data-binary "$1" "http://127.0.0.1:$port/api/request"; }
start_protected_agent "{\"httpServers\": {\"http\": {\"port\": $port}}}"
written=$(api "{\"cmd\": \"set\", \"module\": \"Device\", \"uid\": \"$uid\", \"path\": \"UPS.PowerSummary.DelayBeforeShutdown\", \"value\": 30}")
[ "$written" = true ] || fail "the output switch-off was refused: $written"
# The next check (10 s at most), then the script's own 5 s wait.
wait_for "$work/power_calls.log" 25 '^poweroff --message=UPS Triggered Shutdown: UPS output switch-off countdown$' ||
    fail "no power-off request for the output switch-off"
grep -q "Shutdown event reached on trigger: 'mainDelayBeforeShutdown'" "$log" || fail "the launch was not on the switch-off countdown"
grep -q "'shutdownDelay' = 0$" "$log" || fail "shutdownDelay never reached 0"
now=$(api '{"cmd": "get", "dataSet": "alarms", "level": 2}' | grep -c '|3|System|Local.RunTimeToShutdown/0"')
[ "$now" -eq 1 ] || fail "the alarm history holds $now \"Shutdown now\" alarms, not one"

finish_agent_test
