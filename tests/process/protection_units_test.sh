#!/bin/sh
# Protection end to end on simulated units that used to be left unprotected:
# a unit whose uid is all digits, a unit without a product string, and a
# unit unplugged while its countdown runs. Each run folder holds nothing
# but the executable and data/config.json; a stub stands in for the power
# tool, and its poweroff call is the shutdown.
#   protection_units_test.sh <tarvo with its package> <repository root>
set -u
. "$(dirname "$0")/common.sh"
timer=10
check=10
# The default action script waits 5 s before it asks for the power-off.
script_wait=5
slack=5
cp "$top/tests/scripts/protection_power_stub.sh" "$work/power_stub.sh"
chmod 755 "$work/power_stub.sh"
export TARVO_POWER_COMMAND="$work/power_stub.sh"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
api() { curl -s --max-time 10 --data-binary "$1" "http://127.0.0.1:$port/api/request"; }

# Starts the agent in a fresh run folder on fixture $1 with shutdown timer $2.
start() {
    run="$work/run_$3"
    port=$(free_port)
    mkdir -p "$run/data"
    cp "$exe" "$run/tarvo"
    printf '{"httpServers": {"http": {"port": %s}}, "protection": {"shutdownTimer": %s}}\n' "$port" "$2" > "$run/data/config.json"
    export TARVO_USB_SIM_FIXTURE="$1" TARVO_USB_SIM_CONTROL="$run/sim_control" TARVO_POWER_STUB_LOG="$run/power_calls.log"
    : > "$run/sim_control"
    (cd "$run" && exec ./tarvo -start > "$run/console.log" 2>&1) &
    agent=$!
    wait_for "$run/data/status.json" 20 '"UPS.PowerSummary.PresentStatus.ACPresent": 1' || fail "$3: the unit is not acquired"
    log="$run/data/logs/$(ls "$run/data/logs/" 2>/dev/null | head -n 1)"
    wait_for "$log" 30 "'ready' = 1" || fail "$3: protection is not ready"
}

stop() {
    kill "$agent"
    wait "$agent" 2>/dev/null
    agent=
    [ "$failures" -gt 0 ] && { echo "--- $1 log"; tail -n 60 "$log"; }
}

# Mains cut; the power-off must come within the timer, one check period,
# the script's wait and a little slack.
expect_shutdown() {
    cut=$(now)
    echo 'mains off' >> "$run/sim_control"
    if wait_for "$run/power_calls.log" $((timer + check + script_wait + slack)) '^poweroff'; then
        echo "$1: mains cut to power-off $(elapsed "$cut") s (timer $timer s, checks every $check s, script waits $script_wait s)"
    else
        fail "$1: no power-off within $((timer + check + script_wait + slack)) s of the mains cut"
    fi
}

# All-digit uid: the device containers stay objects, the entry is saved.
digits=8901715515
start "$top/tests/fixtures/usb/digits_uid_ups.txt" "$timer" digits
api "{\"cmd\": \"get\", \"dataSet\": \"devices/$digits/uid\"}" | grep -q "\"$digits\"" || fail "digits: get devices lacks $digits"
wait_for "$run/data/config.json" 5 "\"$digits\": {" || fail "digits: the settings entry is not saved: $(cat "$run/data/config.json")"
grep -q '"devices": \[' "$run/data/config.json" && fail "digits: devices saved as an array"
grep -q 'alloc failed' "$log" && fail "digits: allocation failures"
expect_shutdown digits
stop digits

# No product string: the base descriptor, protected all the same.
start "$top/tests/fixtures/usb/no_product_ups.txt" "$timer" noproduct
expect_shutdown noproduct
stop noproduct

# Unplugged 30 s before the date while on battery: the date stands.
start "$top/package/bin/sim_ups.txt" 60 unplug
echo 'mains off' >> "$run/sim_control"
# The checks come every 10 s (later on a loaded machine), so the first delay
# seen at or under 34 s is about 30 s, sometimes less.
wait_for "$log" 80 "'shutdownDelay' = \([1-9]\|[12][0-9]\|3[0-4]\)$" || fail "unplug: the countdown does not reach 30 s"
unplugged=$(now)
echo 'unplug' >> "$run/sim_control"
wait_for "$log" 20 "lost during a shutdown countdown" || fail "unplug: the loss is not logged"
if wait_for "$run/power_calls.log" $((30 + check + script_wait + slack)) '^poweroff'; then
    echo "unplug: unplugged to power-off $(elapsed "$unplugged") s (30 s left on the countdown)"
else
    fail "unplug: no power-off at the date"
fi
stop unplug

if [ "$failures" -eq 0 ]; then
    echo "all checks passed"
else
    echo "$failures failure(s)"
fi
