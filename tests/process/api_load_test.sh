#!/bin/sh
# The request API while other local clients load the server: rounds of long
# polls opened and dropped by another user, then silent connections held
# open on a TLS server; meanwhile a status get stays quick and the agent's
# threads few.
#   api_load_test.sh <tarvo with its package> <repository root>
set -u
. "$(dirname "$0")/common.sh"

P99_MS=100
MOST_THREADS=64
load="$top/tests/process/api_load.py"
export TARVO_USB_SIM_SPEED=0
mkdir -p "$work/run/data" "$work/udev"
chmod 755 "$work"
cp "$exe" "$work/run/tarvo"
ulimit -n 8192 2>/dev/null

# start_agent <mode>: the agent on a free port ($port), answering.
start_agent() {
    port=$(free_port)
    printf '{"httpServers": {"http": {"port": %s, "mode": "%s"}}}\n' "$port" "$1" > "$work/run/data/config.json"
    (cd "$work/run" && exec ./tarvo -start > "$work/console.log" 2>&1) &
    agent=$!
    wait_until 20 "python3 $load probe $port 0.1 $agent ${2:-} | grep -q 'answers [1-9]'" ||
        { fail "the agent in $1 mode does not answer within 20 s"; exit 1; }
}

stop_agent() {
    kill -TERM "$agent"
    wait "$agent"
    agent=
}

# within <what> <probe output>: the probe's figures against the bounds.
within() {
    echo "$1: $2"
    set -- "$1" $2
    [ "$3" -ge 50 ] && [ "$5" -eq 0 ] || fail "$1: $3 answers, $5 failures"
    awk -v p="$7" -v most="$P99_MS" 'BEGIN { exit !(p < most) }' || fail "$1: a status get took $7 ms at p99"
    [ "${11}" -lt "$MOST_THREADS" ] || fail "$1: the agent had ${11} threads"
}

# --- Long polls by another user, opened and dropped ---------------------------------
start_agent tcp
runuser -u nobody -- sh -c "ulimit -n 8192; exec python3 '$load' polls $port 10 2000 1" > "$work/polls.log" 2>&1 &
polls=$!
wait_for "$work/polls.log" 10 'round 1' || fail "the polls did not start"
figures=$(python3 "$load" probe "$port" "while:$polls" "$agent")
wait "$polls"
grep -q done "$work/polls.log" || fail "the polls did not end: $(tail -n 2 "$work/polls.log")"
grep -q 'round 10 2000' "$work/polls.log" || fail "not every poll was opened: $(cat "$work/polls.log")"
within "10 rounds of 2000 long polls" "$figures"
# Their connections are closed as they are dropped, long before their 30 s.
wait_until 10 "[ \$(ls /proc/$agent/fd | wc -l) -lt 100 ]" ||
    fail "the dropped polls still hold $(ls "/proc/$agent/fd" | wc -l) descriptors"
stop_agent

# --- Silent clients of a TLS server ---------------------------------------------------
start_agent ssl "tls $work/run/data/server.pem"
python3 "$load" silent "$port" 1500 12 > "$work/silent.log" 2>&1 &
silent=$!
wait_for "$work/silent.log" 20 'holding 1500' || fail "the silent clients are not all connected: $(cat "$work/silent.log")"
within "1500 silent TLS connections" "$(python3 "$load" probe "$port" 8 "$agent" tls "$work/run/data/server.pem")"
wait "$silent"
stop_agent

[ "$failures" -eq 0 ] && echo "all checks passed"
