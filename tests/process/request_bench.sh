#!/bin/sh
# Benchmark, not a test: the agent's request API on the simulated UPS side
# by side with a reference UPS daemon (upsd with its dummy-ups driver and a
# 52-variable UPS, on loopback), in one run:
# - get of the power source's status (the daemon: LIST VAR) per second and
#   its median latency at 1, 8 and 64 clients, the two alternating;
# - start-up to the first status in the API;
# - idle CPU, resident memory and threads, idle and after the load;
# - a mains cut on the simulator to the answer of a pending long poll.
#   request_bench.sh <tarvo with its package> <repository root> [seconds per run]
# Installs nut-server when it is missing (Debian package; needs root).
set -u
seconds=${3:-10}
. "$(dirname "$0")/common.sh"

command -v cc >/dev/null || { echo "request_bench: a C compiler is needed"; exit 1; }
[ -x /lib/nut/upsd ] || apt-get install -y nut-server >/dev/null 2>&1 ||
    { echo "request_bench: nut-server cannot be installed"; exit 1; }
cc -O2 -pthread -o "$work/load_client" "$top/tools/load_client.c" || exit 1

port=$(free_port)
nut_port=$(free_port)
url="http://127.0.0.1:$port/api/request"
export TARVO_USB_SIM_SPEED=0
now_ms() { date +%s%3N; }
api() { curl -s --max-time 40 --data-binary "$1" "$url"; }

# --- the reference daemon ------------------------------------------------------------
nut="$work/nut"
mkdir -p "$nut/state"
printf 'MODE=standalone\n' > "$nut/nut.conf"
printf '[bench]\n\tdriver = dummy-ups\n\tport = bench.dev\n\tdesc = "bench"\n' > "$nut/ups.conf"
printf 'LISTEN 127.0.0.1 %s\n' "$nut_port" > "$nut/upsd.conf"
: > "$nut/upsd.users"
chmod 600 "$nut/upsd.users"
for variable in battery.charge:100 battery.charge.low:10 battery.charge.warning:20 battery.runtime:2400 \
    battery.runtime.low:180 battery.type:PbAc battery.voltage:13.6 battery.voltage.nominal:12.0 device.mfr:Bench \
    device.model:Bench1500 device.serial:BENCH0001 device.type:ups driver.name:dummy-ups \
    driver.parameter.pollinterval:2 driver.parameter.port:bench.dev driver.version:2.8.0 input.frequency:50.0 \
    input.frequency.nominal:50 input.transfer.high:264 input.transfer.low:184 input.voltage:230.0 \
    input.voltage.nominal:230 outlet.1.status:on outlet.1.switchable:yes outlet.2.status:on outlet.2.switchable:yes \
    outlet.desc:Main output.frequency:50.0 output.frequency.nominal:50 output.voltage:230.0 \
    output.voltage.nominal:230 ups.beeper.status:enabled ups.delay.shutdown:20 ups.delay.start:30 ups.firmware:01.02 \
    ups.load:23 ups.mfr:Bench ups.model:Bench1500 ups.power:350 ups.power.nominal:1500 ups.productid:0001 \
    ups.realpower:300 ups.realpower.nominal:1000 ups.serial:BENCH0001 ups.status:OL ups.temperature:30.5 \
    ups.test.result:passed ups.timer.shutdown:-1 ups.timer.start:-1 ups.type:line-interactive ups.vendorid:f0a0 \
    ups.id:bench; do
    echo "${variable%%:*}: ${variable#*:}"
done > "$nut/bench.dev"
export NUT_CONFPATH="$nut" NUT_STATEPATH="$nut/state" NUT_ALTPIDPATH="$nut/state"
nut_started=$(now_ms)
/lib/nut/dummy-ups -a bench -u root -F > "$nut/driver.log" 2>&1 &
driver=$!
until [ -S "$nut/state/dummy-ups-bench" ]; do sleep 0.01; done
/lib/nut/upsd -u root -F > "$nut/upsd.log" 2>&1 &
upsd=$!
printf 'LIST VAR bench\n' > "$work/nut_request"
# The daemon's LIST VAR answer, read to its last line.
nut_list() {
    python3 -c "
import socket
s = socket.create_connection(('127.0.0.1', $nut_port), timeout=5)
s.sendall(b'LIST VAR bench\n')
answer = b''
while b'END LIST' not in answer and b'ERR' not in answer:
    answer += s.recv(65536)
print(answer.decode())"
}
until nut_list 2>/dev/null | grep -q ups.status; do sleep 0.01; done
nut_startup=$(( $(now_ms) - nut_started ))
trap 'kill $driver $upsd 2>/dev/null; cleanup' EXIT

# --- the agent --------------------------------------------------------------------------
mkdir -p "$work/run/data" "$work/udev"
printf '{"httpServers": {"http": {"port": %s}}}\n' "$port" > "$work/run/data/config.json"
cp "$exe" "$work/run/tarvo"
started=$(now_ms)
(cd "$work/run" && exec ./tarvo -start > "$work/console.log" 2>&1) &
agent=$!
source=
while [ -z "$source" ]; do
    source=$(api '{"cmd": "get", "dataSet": "settings/config/protection/powerSource"}' 2>/dev/null |
        grep -o '"[0-9A-F]\{10\}"' | tr -d '"')
    [ $(( $(now_ms) - started )) -lt 30000 ] || { echo "request_bench: no power source within 30 s"; exit 1; }
    [ -n "$source" ] || sleep 0.01
done
get="{\"cmd\": \"get\", \"dataSet\": \"devices/$source/status\", \"level\": 2}"
until api "$get" | grep -q 'ACPresent'; do sleep 0.01; done
startup=$(( $(now_ms) - started ))
printf 'POST /api/request HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: %s\r\n\r\n%s' ${#get} "$get" > "$work/agent_request"

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
threads() { ls "/proc/$1/task" | wc -l; }
# CPU nanoseconds (schedstat) and context switches over all the process's threads.
run_ns() { cat /proc/$1/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { printf "%.0f", n }'; }
switches() { cat /proc/$1/task/*/status 2>/dev/null | awk '/ctxt_switches/ { n += $2 } END { print n }'; }
idle_cpu() {
    before=$(ticks "$1") ns=$(run_ns "$1") woken=$(switches "$1")
    sleep 30
    awk -v t=$(( $(ticks "$1") - before )) -v ns=$(( $(run_ns "$1") - ns )) -v s=$(( $(switches "$1") - woken )) \
        'BEGIN { printf "%d ticks in 30 s (%.2f ms CPU and %.1f switches a second)", t, ns / 3e7, s / 30 }'
}

sleep 5
echo "answer sizes: agent $(api "$get" | wc -c) bytes, daemon $(nut_list | wc -c) bytes"
echo "start-up to the first status: agent $startup ms, daemon $nut_startup ms"
echo "idle: agent $(idle_cpu $agent), $(rss $agent) kB, $(threads $agent) threads; daemon upsd $(idle_cpu $upsd), $(rss $upsd) + $(rss $driver) kB"

for clients in 1 8 64; do
    ours=$("$work/load_client" http "$port" "$clients" "$seconds" "$work/agent_request")
    theirs=$("$work/load_client" lines "$nut_port" "$clients" "$seconds" "$work/nut_request" "END LIST VAR")
    echo "$clients clients: agent ${ours% *} requests/s (p50 ${ours#* } ms), daemon ${theirs% *} requests/s (p50 ${theirs#* } ms)"
done
echo "after the load: agent $(rss $agent) kB, $(threads $agent) threads"
sleep 20
echo "20 s after the load: agent $(rss $agent) kB, $(threads $agent) threads; $(idle_cpu $agent)"

# Mains cut to the answer of a long poll pending since before the cut.
cuts=
for i in 1 2 3 4 5; do
    since=$(now_ms)
    sleep 0.3
    (api "{\"cmd\": \"events\", \"lastDate\": $since, \"timeout\": 30}" > /dev/null; now_ms > "$work/answered") &
    poll=$!
    sleep 1
    cut=$(now_ms)
    echo 'mains off' >> "$work/sim_control"
    wait "$poll"
    cuts="$cuts $(( $(cat "$work/answered") - cut ))"
    sleep 2
    echo 'mains on' >> "$work/sim_control"
    sleep 3
done
echo "mains cut to the pending long poll's answer (ms):$cuts; median $(echo $cuts | tr ' ' '\n' | sort -n | sed -n 3p)"
