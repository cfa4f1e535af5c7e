#!/bin/sh
# The user's settings file across writes of the request API, hand edits and
# restarts: every character comes back as written, nothing the user wrote is
# lost, and a damaged file is left for the user to mend.
#   settings_file_test.sh <tarvo with its package> <repository root>
set -u
. "$(dirname "$0")/common.sh"
port=$(free_port)
url="http://127.0.0.1:$port/api/request"
run="$work/run"
config="$run/data/config.json"
log_dir="$run/data/logs"
export TARVO_USB_SIM_SPEED=0

mkdir -p "$run/data"
cp "$exe" "$run/tarvo"

api() { curl -s --max-time 10 --data-binary "$1" "$url"; }
expect() { [ "$2" = "$3" ] || fail "$1: expected '$3', got '$2'"; }
# The value at a key path (slash-separated) of a JSON text on stdin, read
# strictly: UTF-8 bytes only, standard JSON only.
# With a second argument, the first names one member of the top object.
json_at() {
    python3 -c '
import json, sys
data = json.loads(sys.stdin.buffer.read().decode("utf-8"))
keys = [sys.argv[1]] if len(sys.argv) > 2 else sys.argv[1].split("/")
for key in keys:
    data = data.get(key) if isinstance(data, dict) else None
print(json.dumps(data, ensure_ascii=True))' "$@"
}
config_at() { json_at "$1" < "$config" 2>&1; }
setting_now() { api "{\"cmd\": \"get\", \"dataSet\": \"settings/config/$1\"}" | json_at "settings/config/$1" . 2>&1; }

start_agent() {
    (cd "$run" && exec ./tarvo -start > "$work/console.log" 2>&1) &
    agent=$!
    wait_until 20 "curl -s --max-time 2 --data-binary '{\"cmd\": \"get\", \"dataSet\": \"about\"}' $url | grep -q about" ||
        { fail "$1: the agent does not answer on port $port"; return 1; }
}
stop_agent() {
    kill "$agent" 2>/dev/null
    wait "$agent" 2>/dev/null
    agent=
}

# A text setting no other module rewrites: the list of modules that log at debug level.
printf '{"httpServers": {"http": {"port": %s}}, "protection": {"shutdownTimer": 300}, "logs": {"modules": ""}}\n' "$port" > "$config"

# Texts as JSON writers send them, and the character each must come back as.
while IFS='|' read -r name literal expected; do
    start_agent "$name" || break
    expect "set of $name" "$(api "{\"cmd\": \"set\", \"module\": \"Settings\", \"path\": \"logs/modules\", \"value\": $literal}")" 1
    expect "$name in data/config.json" "$(config_at logs/modules)" "$expected"
    stop_agent
    start_agent "restart after $name" || break
    expect "$name after a restart" "$(setting_now logs/modules)" "$expected"
    expect "timer after $name" "$(setting_now protection/shutdownTimer)" 300
    stop_agent
done <<'CASES'
latin1|"caf\u00e9"|"caf\u00e9"
bmp|"UPS \u0122 room \u20ac \u4e2d"|"UPS \u0122 room \u20ac \u4e2d"
pair|"\ud83d\ude00"|"\ud83d\ude00"
raw|"café €"|"caf\u00e9 \u20ac"
CASES

start_agent "lone surrogate" && {
    answer=$(api '{"cmd": "set", "module": "Settings", "path": "logs/modules", "value": "a\ud83d"}')
    case "$answer" in
        *"lone surrogate"*) ;;
        *) fail "a lone surrogate is answered '$answer'" ;;
    esac
    expect "the value after a lone surrogate" "$(config_at logs/modules)" '"caf\u00e9 \u20ac"'
    # NUL and DEL, escaped or raw, and a character whose low byte is NUL reach the log escaped.
    api "$(printf '{"cmd": "set", "module": "Settings", "path": "logs/modules", "value": "x\\u0000\\u007f\\u0100\177y"}')" > /dev/null
    log_file="$log_dir/$(ls "$log_dir" | tail -n 1)"
    wait_for "$log_file" 5 'Set \[logs/modules\]' || fail "the set is not logged"
    tr -d '\n' < "$log_file" | LC_ALL=C grep -q "$(printf '[\001-\011\013-\037\177]')" && fail "a control byte reached the log"
    [ "$(tr -cd '\000' < "$log_file" | wc -c)" -eq 0 ] || fail "a NUL reached the log"
    # A data set's name comes back in the answer as the UTF-8 it denotes.
    api '{"cmd": "get", "dataSet": "caf\u00e9 \u20ac \u4e2d \ud83d\ude00"}' | python3 -c '
import json, sys
text = sys.stdin.buffer.read().decode("utf-8")
assert "caf\u00e9 \u20ac \u4e2d \U0001f600" in json.loads(text), text' 2>/dev/null || fail "a get named with escapes answers another name"
    stop_agent
}

# A file deleted while the agent runs is written again from memory within 5 s.
start_agent "deleted file" && {
    rm -f "$config"
    wait_until 5 "[ -s '$config' ]" || fail "a deleted data/config.json is not back within 5 s"
    expect "the file written again" "$(config_at protection/shutdownTimer)" 300
    stop_agent
}

# Hand edits with a byte-order mark and values the checks refuse: the BOM
# file's values are in force (the port is its own), the refused ones log
# and give way to their defaults, and a save keeps every one of them.
printf '\357\273\277{"httpServers": {"http": {"port": %s}},\n "protection": {"shutdownTimer": 40000, "shutdownDuration": -5, "enabled": "yes",\n  "shutdownType": "Shutdown", "runTimeToEmptyLimit": "soon", "remainingCapacityLimit": 30}}\n' "$port" > "$config"
start_agent "a file with a byte-order mark" && {
    expect "a timer above the dialog's limit" "$(setting_now protection/shutdownTimer)" 40000
    expect "a refused value in memory" "$(setting_now protection/shutdownType)" null
    log_file="$log_dir/$(ls "$log_dir" | tail -n 1)"
    grep -q "Settings *|Error: 'data/config.json': protection/shutdownDuration: -5 is not at least 0; its default applies" "$log_file" ||
        fail "the refused duration is not logged"
    expect "a save" "$(api '{"cmd": "set", "module": "Settings", "path": "protection/remainingCapacityLimit", "value": 40}')" 1
    python3 - "$config" <<'CHECK' || fail "a save lost what the user wrote: $(cat "$config")"
import json, sys
protection = json.load(open(sys.argv[1], encoding="utf-8"))["protection"]
written = {"shutdownTimer": 40000, "shutdownDuration": -5, "enabled": "yes", "shutdownType": "Shutdown",
           "runTimeToEmptyLimit": "soon", "remainingCapacityLimit": 40}
assert all(protection.get(key) == value for key, value in written.items()), protection
CHECK
    stop_agent
}

# A truncated file is left as it is, on defaults in memory, and the log says where it breaks.
printf '{"httpServers": {"http": {"port": %s}},\n "protection": {"shutdownTimer": 300,' "$port" > "$config"
cp "$config" "$work/truncated"
rm -rf "$log_dir"
(cd "$run" && exec ./tarvo -start > "$work/console.log" 2>&1) &
agent=$!
wait_until 15 "grep -q 'cannot be read' '$log_dir'/*.log" || fail "the truncated file is not reported"
grep -q "Settings *|Error: 'data/config.json' cannot be read: invalid json at line 2, column 38 (the end of the text, after byte $(wc -c < "$config"))" "$log_dir"/*.log ||
    fail "the log does not say where the file breaks: $(grep 'cannot be read' "$log_dir"/*.log)"
sleep 2
cmp -s "$config" "$work/truncated" || fail "the truncated file was written over: $(cat "$config")"
stop_agent

# A port written as text is the number it reads; "none" is a type whatever
# the web UI offers, and a mains cut then asks the power tool for nothing.
printf '{"httpServers": {"http": {"port": "%s"}},\n "protection": {"shutdownTimer": 5, "shutdownType": "none", "shutdownOptions": "shutdown,hibernate"}}\n' "$port" > "$config"
rm -rf "$log_dir"
export TARVO_POWER_COMMAND="$top/tests/scripts/protection_power_stub.sh" TARVO_POWER_STUB_LOG="$work/power_calls.log"
start_agent "a port as text" && {
    log_file="$log_dir/$(ls "$log_dir" | tail -n 1)"
    wait_for "$log_file" 30 "'ready' = 1" || fail "protection is not ready within 30 s"
    echo 'mains off' >> "$work/sim_control"
    wait_for "$log_file" 30 ' action.sh ' || fail "the action script did not run on a mains cut"
    grep -q "Shutdown event reached on trigger: 'shutdownTimer'" "$log_file" || fail "the timer did not end the countdown"
    grep -Eq '^(poweroff|hibernate)' "$work/power_calls.log" 2>/dev/null && fail "\"none\" asked for a power-off: $(cat "$work/power_calls.log")"
    stop_agent
}

if [ "$failures" -eq 0 ]; then
    echo "all checks passed"
else
    echo "$failures checks failed"
    exit 1
fi
