#!/bin/sh
# The request API of a running agent, asked with curl as its clients ask:
# data sets, settings writes that reach data/config.json, refusals, actions
# and long polls, 200 of them at once beside the simulated UPS's polling.
#   request_api_test.sh <tarvo with its package> <repository root>
set -u
. "$(dirname "$0")/common.sh"

UID_SIM=17C4846730
POLLS=200
POLL_TIMEOUT=10
port=$(free_port)
url="http://127.0.0.1:$port/api/request"
config="$work/run/data/config.json"

# The simulated UPS's clock stands still: no value changes, so no event
# ends a poll early, while its polling goes on.
export TARVO_USB_SIM_SPEED=0

api() { curl -s --max-time 90 --data-binary "$1" "$url"; }
code() { curl -s -o /dev/null -w '%{http_code}' --max-time 10 "$@" "$url"; }
now_ms() { date +%s%3N; }
setting() { api "{\"cmd\": \"set\", \"module\": \"Settings\", \"path\": \"$1\", \"value\": $2}"; }
expect() { [ "$2" = "$3" ] || fail "$1: expected '$3', got '$2'"; }

mkdir -p "$work/run/data" "$work/udev" "$work/polls"
: > "$work/sim_control"
printf '{"httpServers": {"http": {"port": %s}}}\n' "$port" > "$config"
cp "$exe" "$work/run/tarvo"
(cd "$work/run" && exec ./tarvo -start > "$work/console.log" 2>&1) &
agent=$!
wait_until 20 "curl -s --data-binary '{\"cmd\": \"get\", \"dataSet\": \"devices/$UID_SIM/state/updated\"}' $url | grep -q '[0-9]\{13\}'" ||
    { fail "the agent does not answer with the simulated UPS's state within 20 s"; exit 1; }
# The polls below expect quiet windows once the protection check has found
# the UPS ready (up to 10 s later).
wait_until 30 "curl -s --data-binary '{\"cmd\": \"get\", \"dataSet\": \"protection/state/ready\"}' $url | grep -q ': 1'" ||
    { fail "protection is not ready within 30 s"; exit 1; }
sleep 1
# A fresh run folder had no power source to lose: no communication alarm.
api '{"cmd": "get", "dataSet": "alarms", "level": 2}' | grep -q CommunicationLost &&
    fail "the first start raised a communication alarm: $(api '{"cmd": "get", "dataSet": "alarms", "level": 2}')"

# A poll whose time-out is an hour ends after the 60 s cap.
capped_start=$(now_ms)
(api '{"cmd": "events", "lastDate": 99999999999999, "timeout": 3600}' > "$work/capped"; now_ms > "$work/capped.end") &
capped=$!

# get of the settings at levels 1 and 9
expect "settings at level 1" "$(api '{"cmd": "get", "dataSet": "settings"}')" '{
  "settings": "[object]"
}'
api '{"cmd": "get", "dataSet": "settings", "level": 9}' | grep -q "\"port\": $port" || fail "settings at level 9 lack the port"

# set: 1, then 0 for the same value; the file shows it; the default removes it
expect "first set" "$(setting protection/shutdownDuration '"90"')" 1
expect "same value" "$(setting protection/shutdownDuration '"90"')" 0
wait_until 60 "grep -q '\"shutdownDuration\": 90' $config" || fail "data/config.json does not show shutdownDuration"
expect "default value" "$(setting protection/shutdownDuration 60)" 1
wait_until 60 "! grep -q shutdownDuration $config" || fail "the default value stays in data/config.json"
expect "unknown setting" "$(setting protection/noSuchSetting 1)" false
expect "protected setting" "$(setting protection/actionScript '"/bin/sh"')" false
expect "protected server setting" "$(setting httpServers/http/fromAddress '"0.0.0.0"')" false

# events: null after the time-out; at once with a setting changed during the poll
since=$(now_ms)
began=$(now_ms)
expect "events without any" "$(api "{\"cmd\": \"events\", \"lastDate\": $since, \"timeout\": 2}")" null
[ $(( $(now_ms) - began )) -ge 1900 ] || fail "events answered null before its time-out"
began=$(now_ms)
api "{\"cmd\": \"events\", \"lastDate\": $since, \"timeout\": 30}" > "$work/changed" &
poll=$!
sleep 1
expect "set during the poll" "$(setting protection/shutdownTimer 120)" 1
wait "$poll"
grep -q '"src": "settings/config/protection"' "$work/changed" || fail "the poll did not bring the setting change: $(cat "$work/changed")"
[ $(( $(now_ms) - began )) -lt 30000 ] || fail "the poll waited past the change, to its own limit"

expect "clearAlarms" "$(api '{"cmd": "action", "action": "clearAlarms"}')" '{"res":"OK"}'
expect "a body that is not JSON" "$(code --data-binary '{"cmd": "get"')" 403
curl -s --max-time 10 --data-binary '[1]' "$url" | grep -qx 'Malformed request: the body is not a JSON object' ||
    fail "a body that is no object is not answered with its reason"
wait_until 5 "cat '$work/run/data/logs/'*.log | grep -q '|ReqAPI *|Refused a malformed request: the body is not valid JSON'" ||
    fail "the log does not name the malformed body"
# Over the limits: 413 for the body, 431 for the head, and the agent answers on.
head -c 1100000 /dev/zero | tr '\0' x > "$work/big_body"
expect "an oversized body" "$(code --data-binary @"$work/big_body")" 413
# The request API's commands are at most 69632 bytes.
head -c 69633 "$work/big_body" > "$work/command_body"
expect "a body over a command's size" "$(code --data-binary @"$work/command_body")" 413
expect "an oversized head" "$(code -H "X-Long: $(head -c 17000 /dev/zero | tr '\0' x)" --data-binary '{"cmd": "get"}')" 431
expect "answering after them" "$(code --data-binary '{"cmd": "get", "dataSet": "protection"}')" 200

# Foreign callers are refused and change nothing.
write='{"cmd": "set", "module": "Settings", "path": "protection/shutdownTimer", "value": 300}'
expect "foreign Origin" "$(code -H 'Origin: http://evil.example' --data-binary "$write")" 403
expect "foreign Host" "$(code -H "Host: evil.example:$port" --data-binary "$write")" 403
# A release build trusts no development server and grants no other origin.
expect "the development server's origin" "$(code -H 'Origin: http://localhost:5173' --data-binary "$write")" 403
curl -s -i --max-time 10 --data-binary '{"cmd": "get", "dataSet": "protection"}' "$url" | grep -qi '^Access-Control-Allow-Origin' &&
    fail "a release build's answer carries Access-Control-Allow-Origin"
api '{"cmd": "get", "dataSet": "settings/config/protection/shutdownTimer"}' | grep -q ': 120' ||
    fail "a refused request changed the setting"

# 200 polls held for their whole time-out, from one curl process (200
# processes would load the machine more than the polls load the agent); the
# UPS's state/updated is sampled for as long as they are held.
since=$(now_ms)
began=$(now_ms)
set --
i=0
while [ $i -lt $POLLS ]; do
    set -- "$@" -o "$work/polls/$i" "$url"
    i=$((i + 1))
done
curl -s --parallel --parallel-immediate --parallel-max $POLLS --max-time 90 -w '%{http_code}\n' \
    --data-binary "{\"cmd\": \"events\", \"lastDate\": $since, \"timeout\": $POLL_TIMEOUT}" "$@" > "$work/polls.codes" &
polls=$!
: > "$work/updated"
while kill -0 "$polls" 2>/dev/null; do
    api "{\"cmd\": \"get\", \"dataSet\": \"devices/$UID_SIM/state/updated\"}" | grep -o '[0-9]\{13\}' >> "$work/updated"
    sleep 1
done
ended=$(now_ms)
answered=$(grep -lx null "$work/polls/"* | wc -l)
[ "$answered" -eq $POLLS ] && [ "$(grep -cx 200 "$work/polls.codes")" -eq $POLLS ] ||
    fail "$answered of $POLLS polls answered null: $(sort "$work/polls.codes" | uniq -c | tr '\n' ' ')"
[ $(( ended - began )) -ge $(( POLL_TIMEOUT * 1000 )) ] || fail "the polls ended before their time-out"
# The summary step runs every 2 to 3 s: no gap, up to the end, reaches twice that.
gap=$( (sort -un "$work/updated"; echo "$ended") |
    awk 'NR > 1 && $1 - last > max { max = $1 - last } { last = $1 } END { print max + 0 }')
[ "$(sort -un "$work/updated" | wc -l)" -ge 3 ] || fail "state/updated took fewer than 3 values during the polls"
[ "$gap" -le 6000 ] || fail "state/updated stood still for $gap ms during the polls: $(sort -un "$work/updated" | tr '\n' ' ')"

wait "$capped"
held=$(( $(cat "$work/capped.end") - capped_start ))
expect "the capped poll" "$(cat "$work/capped")" null
[ "$held" -ge 59000 ] && [ "$held" -le 70000 ] || fail "the hour-long poll was held $held ms, not 60 s"

[ $failures -eq 0 ] && echo "request API: all checks passed"
exit $failures
