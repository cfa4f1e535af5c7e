#!/bin/sh
# Benchmark, not a test: the median latency of one client's status get on
# the simulated UPS, alone and while eight unprivileged clients loop gets
# whose dataSet lists 15,500 paths (a 0.9 MB body), and what those large
# gets are answered.
#   tools/large_get_benchmark.sh [tarvo with its package] [seconds per run]
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${2:-10}
set -- "${1:-$top/build/tarvo}" "$top"
. "$top/tests/process/common.sh"

command -v cc >/dev/null || { echo "large_get_benchmark: a C compiler is needed"; exit 1; }
cc -O2 -pthread -o "$work/load_client" "$top/tools/load_client.c" || exit 1
port=$(free_port)
url="http://127.0.0.1:$port/api/request"
export TARVO_USB_SIM_SPEED=0
api() { curl -s --max-time 40 --data-binary "$1" "$url"; }

mkdir -p "$work/run/data"
printf '{"httpServers": {"http": {"port": %s}}}\n' "$port" > "$work/run/data/config.json"
cp "$exe" "$work/run/tarvo"
(cd "$work/run" && exec ./tarvo -start > "$work/console.log" 2>&1) &
agent=$!
source=
for i in $(seq 300); do
    source=$(api '{"cmd": "get", "dataSet": "settings/config/protection/powerSource"}' 2>/dev/null |
        grep -o '"[0-9A-F]\{10\}"' | tr -d '"')
    [ -n "$source" ] && break
    sleep 0.1
done
[ -n "$source" ] || { echo "large_get_benchmark: no power source within 30 s"; exit 1; }
get="{\"cmd\": \"get\", \"dataSet\": \"devices/$source/status\", \"level\": 2}"
printf 'POST /api/request HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: %s\r\n\r\n%s' ${#get} "$get" > "$work/probe"
python3 -c "
import json
paths = ['devices/$source/status/UPS.PowerSummary.P%05d' % i for i in range(15500)]
print(json.dumps({'cmd': 'get', 'dataSet': paths, 'level': 2}))" > "$work/large.json"
# The clients run as nobody.
chmod 711 "$work"
chmod 644 "$work/large.json"
sleep 5

echo "status get alone: p50 $("$work/load_client" http "$port" 1 "$seconds" "$work/probe" | cut -d' ' -f2) ms"
echo "a large get ($(wc -c < "$work/large.json") bytes) answers: $(curl -s -o "$work/large.out" -w '%{http_code} in %{time_total} s' \
    --max-time 40 --data-binary @"$work/large.json" "$url"), $(wc -c < "$work/large.out") bytes: $(head -c 120 "$work/large.out")"
# The widest gets still answered: 256 paths over the whole store, each
# client at a depth of its own, so that no answer comes from the cache.
python3 -c "
import json
roots = ['devices', 'settings', 'i18n', 'protection', 'alarms', 'events', 'devices/$source', 'devices/$source/status']
paths = roots + ['devices/$source/status/P%03d' % i for i in range(256 - len(roots))]
for level in range(2, 10):
    open('$work/widest%d.json' % level, 'w').write(json.dumps({'cmd': 'get', 'dataSet': paths, 'level': level}))"
chmod 644 "$work/"widest*.json
echo "the widest get answers: $(curl -s -o "$work/widest.out" -w '%{http_code} in %{time_total} s' \
    --max-time 40 --data-binary @"$work/widest9.json" "$url"), $(wc -c < "$work/widest.out") bytes"

# The probe's p50 while eight clients loop the body $1 (@N@: the client's number, 2 to 9).
beside() {
    end=$(( $(date +%s) + seconds + 2 ))
    loops=
    for i in 2 3 4 5 6 7 8 9; do
        body=$(echo "$1" | sed "s/@N@/$i/")
        setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c \
            "while [ \$(date +%s) -lt $end ]; do curl -s -o /dev/null --max-time 40 --data-binary @$body $url; done" &
        loops="$loops $!"
    done
    sleep 1
    before=$(awk '{ print $14 + $15 }' "/proc/$agent/stat")
    p50=$("$work/load_client" http "$port" 1 "$seconds" "$work/probe" | cut -d' ' -f2)
    echo "$p50 ms, the agent at $(awk -v b="$before" -v s="$seconds" -v hz="$(getconf CLK_TCK)" '{ printf "%d", ($14 + $15 - b) * 100 / hz / s }' "/proc/$agent/stat") % CPU"
    wait $loops
}
echo "status get beside 8 clients looping large gets: p50 $(beside "$work/large.json")"
echo "status get beside 8 clients looping the widest gets: p50 $(beside "$work/widest@N@.json")"
