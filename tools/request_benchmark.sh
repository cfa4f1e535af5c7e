#!/bin/sh
# Benchmark, not a test: the agent's request API on the simulated UPS side
# by side with a reference UPS daemon (upsd with its dummy-ups driver and a
# 52-variable UPS, on loopback), in one run:
# - get of the power source's status (the daemon: LIST VAR) per second, its
#   median and 99th percentile latency and the CPU per answer at 1, 8, 64,
#   256 and 1024 clients, the two alternating;
# - start-up to the first status in the API;
# - idle CPU, resident memory and threads, idle and after the load;
# - a mains cut on the simulator to the answer of a pending long poll;
# - idle CPU, context switches and threads with 1, 4, 16 and 64 units (the
#   daemon: as many dummy-ups drivers), and the agent's idle CPU by thread.
# The agent, the daemon with its drivers and the load client each run on
# cores of their own (BENCH_AGENT_CPUS, BENCH_DAEMON_CPUS, BENCH_CLIENT_CPUS).
#   tools/request_benchmark.sh [tarvo with its package] [seconds per run]
# BENCH_IDLE_ONLY=1 runs only the idle figures with several units, for the
# units BENCH_UNITS lists (default "1 4 16 64").
# Installs nut-server when it is missing (Debian package; needs root).
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${2:-10}
set -- "${1:-$top/build/tarvo}" "$top"
. "$top/tests/process/common.sh"

command -v cc >/dev/null || { echo "request_benchmark: a C compiler is needed"; exit 1; }
[ -x /lib/nut/upsd ] || apt-get install -y nut-server >/dev/null 2>&1 ||
    { echo "request_benchmark: nut-server cannot be installed"; exit 1; }
cc -O2 -pthread -o "$work/load_client" "$top/tools/load_client.c" || exit 1
agent_cpus=${BENCH_AGENT_CPUS:-2}
daemon_cpus=${BENCH_DAEMON_CPUS:-3}
client_cpus=${BENCH_CLIENT_CPUS:-4-7}

url() { echo "http://127.0.0.1:$1/api/request"; }
export TARVO_USB_SIM_SPEED=0
now_ms() { date +%s%3N; }
api() { curl -s --max-time 40 --data-binary "$1" "$(url "$port")"; }
daemons=
trap 'kill $daemons 2>/dev/null; cleanup' EXIT

# --- the reference daemon ------------------------------------------------------------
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
done > "$work/bench.dev"

# The daemon's LIST VAR answer on port $1, read to its last line.
nut_list() {
    python3 -c "
import socket
s = socket.create_connection(('127.0.0.1', $1), timeout=5)
s.sendall(b'LIST VAR bench\n')
answer = b''
while b'END LIST' not in answer and b'ERR' not in answer:
    answer += s.recv(65536)
print(answer.decode())"
}

# Starts upsd with $1 dummy-ups units (the first named "bench") in folder
# $2 on port $3; sets nut_upsd and nut_drivers (pids).
start_daemon() {
    nut="$2"
    mkdir -p "$nut/state"
    printf 'MODE=standalone\n' > "$nut/nut.conf"
    : > "$nut/ups.conf"
    for n in $(seq 1 "$1"); do
        name=bench; [ "$n" -gt 1 ] && name="bench$n"
        cp "$work/bench.dev" "$nut/$name.dev"
        printf '[%s]\n\tdriver = dummy-ups\n\tport = %s.dev\n\tdesc = "bench"\n' "$name" "$name" >> "$nut/ups.conf"
    done
    printf 'LISTEN 127.0.0.1 %s\n' "$3" > "$nut/upsd.conf"
    : > "$nut/upsd.users"
    chmod 600 "$nut/upsd.users"
    export NUT_CONFPATH="$nut" NUT_STATEPATH="$nut/state" NUT_ALTPIDPATH="$nut/state"
    nut_drivers=
    for n in $(seq 1 "$1"); do
        name=bench; [ "$n" -gt 1 ] && name="bench$n"
        taskset -c "$daemon_cpus" /lib/nut/dummy-ups -a "$name" -u root -F > "$nut/driver_$name.log" 2>&1 &
        nut_drivers="$nut_drivers $!"
        until [ -S "$nut/state/dummy-ups-$name" ]; do sleep 0.01; done
    done
    taskset -c "$daemon_cpus" /lib/nut/upsd -u root -F > "$nut/upsd.log" 2>&1 &
    nut_upsd=$!
    daemons="$daemons $nut_upsd $nut_drivers"
    until nut_list "$3" 2>/dev/null | grep -q ups.status; do sleep 0.01; done
}

idle_only=${BENCH_IDLE_ONLY:-}
if [ -z "$idle_only" ]; then
    nut_port=$(free_port)
    nut_started=$(now_ms)
    start_daemon 1 "$work/nut" "$nut_port"
    nut_startup=$(( $(now_ms) - nut_started ))
    upsd=$nut_upsd
    driver=$nut_drivers
    printf 'LIST VAR bench\n' > "$work/nut_request"
fi

# --- the agent --------------------------------------------------------------------------
mkdir -p "$work/udev" "$work/units"
# Fixture n: the simulated UPS with a serial number of its own, so a uid of its own.
unit_fixtures() {
    list=
    for n in $(seq 1 "$1"); do
        sed "s/^string 3 SIM-2L1500-0001$/string 3 SIM-2L1500-$(printf %04d "$n")/" \
            "$top/package/bin/sim_ups.txt" > "$work/units/ups_$n.txt"
        list="$list${list:+:}$work/units/ups_$n.txt"
    done
    echo "$list"
}

# Starts the agent with $1 units in run folder $2 on a port of its own; sets
# agent and port. Its simulator reads $2/sim_control.
start_agent() {
    port=$(free_port)
    mkdir -p "$2/data"
    : > "$2/sim_control"
    printf '{"httpServers": {"http": {"port": %s}}}\n' "$port" > "$2/data/config.json"
    cp "$exe" "$2/tarvo"
    (cd "$2" && TARVO_USB_SIM_FIXTURE="$(unit_fixtures "$1")" TARVO_USB_SIM_CONTROL="$2/sim_control" \
        exec taskset -c "$agent_cpus" ./tarvo -start > "$2/console.log" 2>&1) &
    agent=$!
}

# Waits until $1 units answer their status in the API.
wait_for_units() {
    began=$(now_ms)
    until [ "$(api '{"cmd": "get", "dataSet": "devices", "level": 4}' | grep -c 'PresentStatus.ACPresent"')" -ge "$1" ]; do
        [ $(( $(now_ms) - began )) -lt 60000 ] || { echo "request_benchmark: $1 units not acquired within 60 s"; exit 1; }
        sleep 0.05
    done
}

if [ -z "$idle_only" ]; then
    started=$(now_ms)
    start_agent 1 "$work/run"
    source=
    while [ -z "$source" ]; do
        source=$(api '{"cmd": "get", "dataSet": "settings/config/protection/powerSource"}' 2>/dev/null |
            grep -o '"[0-9A-F]\{10\}"' | tr -d '"')
        [ $(( $(now_ms) - started )) -lt 30000 ] || { echo "request_benchmark: no power source within 30 s"; exit 1; }
        [ -n "$source" ] || sleep 0.01
    done
    get="{\"cmd\": \"get\", \"dataSet\": \"devices/$source/status\", \"level\": 2}"
    until api "$get" | grep -q 'ACPresent'; do sleep 0.01; done
    startup=$(( $(now_ms) - started ))
    printf 'POST /api/request HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: %s\r\n\r\n%s' ${#get} "$get" > "$work/agent_request"
fi

hz=$(getconf CLK_TCK)
# Milliseconds of CPU of process $1, exited threads included.
cpu_ms() { awk -v hz="$hz" '{ printf "%.0f", ($14 + $15) * 1000 / hz }' "/proc/$1/stat"; }
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
threads() { ls "/proc/$1/task" | wc -l; }
# CPU nanoseconds (schedstat) and context switches over all the threads of processes $*.
run_ns() { for p in "$@"; do cat /proc/$p/task/*/schedstat; done 2>/dev/null | awk '{ n += $1 } END { printf "%.0f", n }'; }
switches() { for p in "$@"; do cat /proc/$p/task/*/status; done 2>/dev/null | awk '/ctxt_switches/ { n += $2 } END { print n + 0 }'; }
# CPU nanoseconds of each thread of process $1: "<tid> <ns>" lines.
thread_ns() { for t in /proc/$1/task/*; do echo "${t##*/} $(cut -d' ' -f1 "$t/schedstat" 2>/dev/null)"; done; }
# Idle CPU of processes $* over 30 s; the first one's threads are kept for
# thread_figures.
idle_cpu() {
    thread_ns "$1" > "$work/threads_$1.before"
    ns=$(run_ns "$@") woken=$(switches "$@")
    sleep 30
    thread_ns "$1" > "$work/threads_$1.after"
    awk -v ns=$(( $(run_ns "$@") - ns )) -v s=$(( $(switches "$@") - woken )) \
        'BEGIN { printf "%.2f ms CPU and %.1f switches a second", ns / 3e7, s / 30 }'
}
# The threads of process $1 in its last idle_cpu, busiest first, in ms of CPU a second
# (threads that came meanwhile count from 0, and are counted); the first
# eight and how many used none.
thread_figures() {
    awk 'NR == FNR { before[$1] = $2; next }
        { if (!($1 in before)) born++; used = ($2 - before[$1]) / 3e7; if (used < 0.005) idle++; else busy[++n] = used }
        END {
            for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (busy[j] > busy[i]) { t = busy[i]; busy[i] = busy[j]; busy[j] = t }
            line = ""
            for (i = 1; i <= n && i <= 8; i++) line = line sprintf("%s%.3f", i > 1 ? " " : "", busy[i])
            for (i = 9; i <= n; i++) rest += busy[i]
            if (n > 8) line = line sprintf(" + %d more (%.3f)", n - 8, rest)
            printf "by thread (ms/s): %s; %d idle, %d started meanwhile", line == "" ? "none" : line, idle, born
        }' "$work/threads_$1.before" "$work/threads_$1.after"
}

if [ -z "$idle_only" ]; then
    sleep 5
    echo "answer sizes: agent $(api "$get" | wc -c) bytes, daemon $(nut_list "$nut_port" | wc -c) bytes"
    echo "start-up to the first status: agent $startup ms, daemon $nut_startup ms"
    ours=$(idle_cpu $agent)
    echo "idle, 1 unit: agent $ours, $(rss $agent) kB, $(threads $agent) threads; $(thread_figures $agent); daemon upsd $(idle_cpu $upsd), $(rss $upsd) + $(rss $driver) kB"

    # One load run of $2 clients against process $3 with load_client arguments
    # $1...: "<requests/s> (p50 <ms>, p99 <ms>), <ms> CPU per answer".
    load() {
        pid=$1
        shift
        before=$(cpu_ms "$pid")
        set -- $(taskset -c "$client_cpus" "$work/load_client" "$@")
        cpu=$(( $(cpu_ms "$pid") - before ))
        awk -v rate="$1" -v p50="$2" -v p99="$3" -v n="$4" -v cpu="$cpu" -v rest="${5:-}${6:+ $6}" \
            'BEGIN { printf "%s requests/s (p50 %s ms, p99 %s ms%s), %.3f ms CPU per answer", rate, p50, p99, rest, n ? cpu / n : 0 }'
    }
    for clients in 1 8 64 256 1024; do
        ours=$(load "$agent" http "$port" "$clients" "$seconds" "$work/agent_request")
        theirs=$(load "$upsd" lines "$nut_port" "$clients" "$seconds" "$work/nut_request" "END LIST VAR")
        echo "$clients clients: agent $ours; daemon $theirs"
    done
    echo "after the load: agent $(rss $agent) kB, $(threads $agent) threads"
    sleep 30
    echo "30 s after the load: agent $(rss $agent) kB, $(threads $agent) threads; $(idle_cpu $agent)"

    # Mains cut to the answer of a long poll pending since before the cut.
    cuts=
    for i in 1 2 3 4 5; do
        since=$(now_ms)
        sleep 0.3
        (api "{\"cmd\": \"events\", \"lastDate\": $since, \"timeout\": 30}" > /dev/null; now_ms > "$work/answered") &
        poll=$!
        sleep 1
        cut=$(now_ms)
        echo 'mains off' >> "$work/run/sim_control"
        wait "$poll"
        cuts="$cuts $(( $(cat "$work/answered") - cut ))"
        sleep 2
        echo 'mains on' >> "$work/run/sim_control"
        sleep 3
    done
    echo "mains cut to the pending long poll's answer (ms):$cuts; median $(echo $cuts | tr ' ' '\n' | sort -n | sed -n 3p)"
    kill "$agent" $daemons 2>/dev/null
    wait "$agent" 2>/dev/null
    daemons=
fi

# Idle with several units: the agent and the daemon side by side, each with
# its own units, measured over the same 30 s.
for units in ${BENCH_UNITS:-1 4 16 64}; do
    # The daemon listens before the agent takes a free port of its own.
    start_daemon "$units" "$work/nut_$units" "$(free_port)"
    start_agent "$units" "$work/units_$units"
    wait_for_units "$units"
    # The last units' first full reads are over.
    sleep 15
    idle_cpu "$agent" > "$work/idle_agent" &
    measuring=$!
    theirs=$(idle_cpu $nut_upsd $nut_drivers)
    wait "$measuring"
    echo "idle, $units units: agent $(cat "$work/idle_agent"), $(threads $agent) threads, $(rss $agent) kB; $(thread_figures $agent); daemon (upsd and drivers) $theirs"
    kill "$agent" $daemons 2>/dev/null
    wait "$agent" 2>/dev/null
    daemons=
done
