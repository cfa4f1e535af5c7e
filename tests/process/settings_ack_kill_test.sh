#!/bin/sh
# A settings write the request API acknowledged survives a SIGKILL sent the
# moment the answer arrives: the agent answers once the change is on disk.
#   settings_ack_kill_test.sh <tarvo with its package> <repository root> [rounds]
set -u
. "$(dirname "$0")/common.sh"
rounds=${3:-${TARVO_ACK_KILL_ROUNDS:-5}}
port=$(free_port)
url="http://127.0.0.1:$port/api/request"
run="$work/run"
config="$run/data/config.json"

mkdir -p "$run/data"
cp "$exe" "$run/tarvo"
printf '{"httpServers": {"http": {"port": %s}}}\n' "$port" > "$config"

api() { curl -s --max-time 10 --data-binary "$1" "$url"; }

i=1
while [ "$i" -le "$rounds" ]; do
    (cd "$run" && exec ./tarvo -start > "$work/console.log" 2>&1) &
    agent=$!
    up=0
    for _ in $(seq 100); do
        api '{"cmd": "get", "dataSet": "settings/config"}' | grep -q settings && { up=1; break; }
        sleep 0.1
    done
    [ "$up" -eq 1 ] || { fail "round $i: the agent does not answer"; break; }
    timer=$((100 + i))
    answer=$(api "{\"cmd\": \"set\", \"module\": \"Settings\", \"path\": \"protection/shutdownTimer\", \"value\": $timer}")
    kill -9 "$agent"
    wait "$agent" 2>/dev/null
    agent=
    [ "$answer" = 1 ] || fail "round $i: the set answered '$answer'"
    grep -q "\"shutdownTimer\": $timer" "$config" || fail "round $i: the acknowledged shutdownTimer $timer is not on disk: $(cat "$config")"
    i=$((i + 1))
done

if [ "$failures" -eq 0 ]; then
    echo "all checks passed: $rounds acknowledged sets on disk after SIGKILL"
else
    echo "$failures failure(s)"
fi
