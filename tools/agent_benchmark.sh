#!/bin/sh
# Starts the agent with the simulated UPS and prints the time until the UPS
# is in its status dump, its idle CPU use, its resident memory, and the time
# from a mains cut to the ACPresent alarm.
#   tools/agent_benchmark.sh [seconds of idle measure, default 60]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
work=$(mktemp -d)
agent=
trap '[ -n "$agent" ] && kill "$agent" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/data"
cp "$top/build/tarvo" "$work/tarvo"
printf '{"httpServers": {"http": {"port": 0}}}\n' > "$work/data/config.json"
: > "$work/sim_control"
export TARVO_USB_BACKEND=sim TARVO_USB_SIM_FIXTURE="$top/package/bin/sim_ups.txt"
export TARVO_USB_SIM_CONTROL="$work/sim_control" TARVO_POWER_COMMAND=/bin/true TARVO_UDEV_RULES_DIR="$work/udev"
launched=$(date +%s%N)
(cd "$work" && exec ./tarvo -start > "$work/console.log" 2>&1) &
agent=$!

ticks() { awk '{ print $14 + $15 }' "/proc/$agent/stat"; }
until grep -q '"UPS.PowerSummary.PresentStatus.ACPresent": 1' "$work/data/status.json" 2>/dev/null; do sleep 0.01; done
echo "start to the UPS in the status dump: $(( ($(date +%s%N) - launched) / 1000000 )) ms"
sleep 2
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep "$seconds"
after=$(ticks)
echo "idle CPU: $(awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * t / hz / s }')% over ${seconds} s"
echo "resident memory: $(awk '/VmRSS/ { print $2, $3 }' "/proc/$agent/status")"

start=$(date +%s%N)
echo 'mains off' >> "$work/sim_control"
until grep -q "alarm for 'UPS.PowerSummary.PresentStatus.ACPresent' = 0" "$work/console.log"; do sleep 0.01; done
end=$(date +%s%N)
echo "mains cut to ACPresent alarm in the store: $(( (end - start) / 1000000 )) ms"
