#!/bin/sh
# Benchmark, not a test: get requests per second for the power source's
# status at 1, 8 and 64 clients, against an agent on the simulated UPS.
#   request_bench.sh <tarvo with its package> <repository root> [seconds]
set -u
seconds=${3:-10}
command -v wrk >/dev/null || { echo "request_bench: wrk is needed"; exit 1; }
. "$(dirname "$0")/common.sh"

port=$(free_port)
url="http://127.0.0.1:$port/api/request"
export TARVO_USB_SIM_SPEED=0
mkdir -p "$work/run/data" "$work/udev"
printf '{"httpServers": {"http": {"port": %s}}}\n' "$port" > "$work/run/data/config.json"
cp "$exe" "$work/run/tarvo"
(cd "$work/run" && exec ./tarvo -start > "$work/console.log" 2>&1) &
agent=$!

source=
i=0
while [ -z "$source" ] && [ $i -lt 200 ]; do
    source=$(curl -s --data-binary '{"cmd": "get", "dataSet": "settings/config/protection/powerSource"}' "$url" |
        grep -o '"[0-9A-F]\{10\}"' | tr -d '"')
    sleep 0.1
    i=$((i + 1))
done
[ -n "$source" ] || { echo "request_bench: the agent chose no power source within 20 s"; exit 1; }

cat > "$work/get.lua" <<EOF
wrk.method = "POST"
wrk.body = '{"cmd": "get", "dataSet": "devices/$source/status", "level": 2}'
EOF
for clients in 1 8 64; do
    threads=$(( clients < 8 ? clients : 8 ))
    rate=$(wrk -t$threads -c$clients -d${seconds}s -s "$work/get.lua" "$url" | awk '/Requests\/sec/ { print $2 }')
    echo "$clients clients: $rate requests/s"
done
