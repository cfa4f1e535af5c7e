#!/bin/sh
# One unit's step never waits behind another's: with two simulated units and
# every status report of the second answering 1.9 s late (a step of it then
# takes some 15 s), each mains cut of the power source reaches the store
# within 3 s, five times in a row.
#   slow_unit_test.sh <tarvo with its package> <repository root>
set -u
. "$(dirname "$0")/common.sh"
run="$work/run"
mkdir -p "$run/data"
cp "$exe" "$run/tarvo"
port=$(free_port)
printf '{"httpServers": {"http": {"port": %s}}}\n' "$port" > "$run/data/config.json"
sed 's/^string 3 SIM-2L1500-0001$/string 3 SIM-2L1500-0002/' "$top/package/bin/sim_ups.txt" > "$work/second_ups.txt"
export TARVO_USB_SIM_FIXTURE="$top/package/bin/sim_ups.txt:$work/second_ups.txt"
(cd "$run" && exec ./tarvo -start > "$work/console.log" 2>&1) &
agent=$!

now_ms() { date +%s%3N; }
api() { curl -s --max-time 10 --data-binary "$1" "http://127.0.0.1:$port/api/request"; }
ac_present() {
    api "{\"cmd\": \"get\", \"dataSet\": \"devices/$source/status/UPS.PowerSummary.PresentStatus.ACPresent\"}" |
        tr -d ' \n' | grep -o '[01]}*$' | cut -c1
}

source=
i=0
while [ -z "$source" ] && [ $i -lt 300 ]; do
    source=$(api '{"cmd": "get", "dataSet": "settings/config/protection/powerSource"}' 2>/dev/null |
        grep -o '"[0-9A-F]\{10\}"' | tr -d '"')
    [ -n "$source" ] || sleep 0.1
    i=$((i + 1))
done
[ -n "$source" ] || { fail "no power source"; exit 1; }
wait_until 30 "[ \$(curl -s --data-binary '{\"cmd\": \"get\", \"dataSet\": \"devices\", \"level\": 4}' \
    http://127.0.0.1:$port/api/request | grep -c 'PresentStatus.ACPresent\"') -ge 2 ]" || fail "the two units are not acquired"
[ "$(ac_present)" = 1 ] || fail "the power source does not read ACPresent 1 before the cut"

for report in F006 F012 F013 F014 F062 F063 F065 F066; do echo "1: delay $report 1900"; done >> "$work/sim_control"
# The second unit's slow steps are under way before the first cut.
sleep 4
for round in 1 2 3 4 5; do
    cut=$(now_ms)
    echo '0: mains off' >> "$work/sim_control"
    until [ "$(ac_present)" = 0 ] || [ $(( $(now_ms) - cut )) -gt 10000 ]; do sleep 0.05; done
    late=$(( $(now_ms) - cut ))
    echo "round $round: mains cut to the store $late ms"
    [ "$late" -le 3000 ] || fail "round $round: the power source's mains cut reached the store after $late ms"
    echo '0: mains on' >> "$work/sim_control"
    until [ "$(ac_present)" = 1 ] || [ $(( $(now_ms) - cut )) -gt 20000 ]; do sleep 0.05; done
    sleep 1
done
grep -q "acquisition failed" "$run"/data/logs/* && fail "a unit's acquisition failed: $(grep -h 'acquisition failed' "$run"/data/logs/*)"

if [ "$failures" -eq 0 ]; then
    echo "all checks passed"
else
    tail -n 40 "$run"/data/logs/*
    echo "$failures failure(s)"
fi
