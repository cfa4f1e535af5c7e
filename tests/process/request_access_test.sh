#!/bin/sh
# The agent's server as hostile local users and clients meet it: writes by
# uid, clients that trickle or stay silent, a thousand long polls at once,
# and inputs that must be refused without changing anything.
#   request_access_test.sh <tarvo with its package> <repository root>
# REQUEST_ACCESS_POLLS (default 1000) and REQUEST_ACCESS_POLL_TIMEOUT (s,
# default 60) size the long-poll case.
set -u
. "$(dirname "$0")/common.sh"

UID_SIM=17C4846730
POLLS=${REQUEST_ACCESS_POLLS:-1000}
POLL_TIMEOUT=${REQUEST_ACCESS_POLL_TIMEOUT:-60}
port=$(free_port)
url="http://127.0.0.1:$port/api/request"
config="$work/run/data/config.json"
log="$work/console.log"
export TARVO_USB_SIM_SPEED=0

api() { curl -s --max-time 90 --data-binary "$1" "$url"; }
as_nobody() { runuser -u nobody -- curl -s --max-time 20 -w ' %{http_code}' --data-binary "$1" "$url"; }
setting() { api "{\"cmd\": \"set\", \"module\": \"Settings\", \"path\": \"$1\", \"value\": $2}"; }
get_value() { api "{\"cmd\": \"get\", \"dataSet\": \"$1\"}" | sed -n 2p | sed 's/^ *"[^"]*": //'; }
expect() { [ "$2" = "$3" ] || fail "$1: expected '$3', got '$2'"; }
agent_threads() { ls "/proc/$agent/task" | wc -l; }
agent_rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$agent/status"; }

start_agent() {
    (cd "$work/run" && exec ./tarvo -start > "$work/console.log" 2>&1) &
    agent=$!
    i=0
    until api "{\"cmd\": \"get\", \"dataSet\": \"devices/$UID_SIM/state/updated\"}" | grep -q '[0-9]\{13\}'; do
        i=$((i + 1))
        [ $i -lt 200 ] || { fail "the agent does not answer within 20 s"; exit 1; }
        sleep 0.1
    done
}

mkdir -p "$work/run/data" "$work/udev"
chmod 755 "$work"
printf '{"httpServers": {"http": {"port": %s}}}\n' "$port" > "$config"
cp "$exe" "$work/run/tarvo"
start_agent

# --- Writes by uid: nobody reads but may not write; root may -----------------------
write='{"cmd": "set", "module": "Settings", "path": "protection/shutdownTimer", "value": 300}'
device_write="{\"cmd\": \"set\", \"module\": \"Device\", \"uid\": \"$UID_SIM\", \"path\": \"UPS.PowerSummary.DelayBeforeShutdown\", \"value\": 5}"
case "$(as_nobody '{"cmd": "get", "dataSet": "protection", "level": 2}')" in
    *'"protection"'*' 200') ;;
    *) fail "nobody cannot read" ;;
esac
for command in "$write" "$device_write" '{"cmd": "set", "module": "Settings", "path": "protection/enabled", "value": false}' \
    '{"cmd": "action", "action": "clearAlarms"}'; do
    answer=$(as_nobody "$command")
    case "$answer" in
        *Forbidden*' 403') ;;
        *) fail "nobody's write was not refused: $command -> $answer" ;;
    esac
done
expect "the setting after nobody's writes" "$(get_value settings/config/protection/shutdownTimer)" null
expect "protection after nobody's writes" "$(get_value settings/config/protection/enabled)" null
grep -q "Refused 'set' from uid 65534" "$log" || fail "the refusal is not logged with the uid"
expect "root's write" "$(api "$write")" 1

# --- No single-client stalls: 12 trickling and 6 silent clients ---------------------
cat > "$work/stall.py" <<'EOF'
import socket, sys, threading, time
port = int(sys.argv[1])
stop = time.time() + 12
def trickle():
    s = socket.create_connection(("127.0.0.1", port))
    for c in b"POST /api/request HTTP/1.0\r\nHost: 127.0.0.1\r\n":
        if time.time() > stop: break
        try: s.send(bytes([c]))
        except OSError: break
        time.sleep(1)
silent = [socket.create_connection(("127.0.0.1", port)) for _ in range(6)]
threads = [threading.Thread(target=trickle) for _ in range(12)]
for t in threads: t.start()
time.sleep(2)
worst = 0
for _ in range(5):
    began = time.time()
    probe = socket.create_connection(("127.0.0.1", port), timeout=10)
    probe.sendall(b'POST /api/request HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: 42\r\n\r\n{"cmd": "get", "dataSet": "protection"}   ')
    answer = b""
    while True:
        part = probe.recv(65536)
        if not part: break
        answer += part
    worst = max(worst, time.time() - began)
    if b" 200 " not in answer.split(b"\r\n")[0]: print("bad answer", answer[:80]); sys.exit(1)
    time.sleep(1)
print("worst %.3f" % worst)
for t in threads: t.join()
EOF
stall=$(python3 "$work/stall.py" "$port")
worst=${stall#worst }
awk -v w="$worst" 'BEGIN { exit !(w < 0.5) }' || fail "a probe beside slow clients took ${worst}s: $stall"

# --- A thousand long polls: no reset, no thread each, memory flat, polling on -------
threads_before=$(agent_threads)
rss_before=$(agent_rss_kb)
since=$(date +%s%3N)
cat > "$work/polls.py" <<'EOF'
import socket, sys, time
port, count, since, limit = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
body = ('{"cmd": "events", "lastDate": %s, "timeout": %s}' % (since, limit)).encode()
request = b"POST /api/request HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body)
polls, failed = [], 0
for _ in range(count):
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=int(limit) + 30)
        s.sendall(request)
        polls.append(s)
    except OSError:
        failed += 1
print("sent", len(polls), flush=True)
answered = 0
for s in polls:
    answer = b""
    try:
        while True:
            part = s.recv(65536)
            if not part: break
            answer += part
    except OSError:
        failed += 1
        continue
    if answer.startswith(b"HTTP/1.0 200") and answer.endswith(b"\r\n\r\nnull"): answered += 1
print("answered", answered, "failed", failed)
EOF
ulimit -n 8192 2>/dev/null
python3 "$work/polls.py" "$port" "$POLLS" "$since" "$POLL_TIMEOUT" > "$work/polls.out" &
polls=$!
wait_for "$work/polls.out" 60 sent || fail "the polls were not all sent"
sleep 2
threads_held=$(agent_threads)
rss_held=$(agent_rss_kb)
: > "$work/updated"
while kill -0 "$polls" 2>/dev/null; do
    api "{\"cmd\": \"get\", \"dataSet\": \"devices/$UID_SIM/state/updated\"}" | grep -o '[0-9]\{13\}' >> "$work/updated"
    sleep 1
done
expect "the polls" "$(tail -n 1 "$work/polls.out")" "answered $POLLS failed 0"
[ $((threads_held - threads_before)) -le 8 ] || fail "$POLLS polls took threads: $threads_before, then $threads_held"
[ $((rss_held - rss_before)) -le 20000 ] || fail "$POLLS polls took memory: $rss_before kB, then $rss_held kB"
[ "$(sort -un "$work/updated" | wc -l)" -ge $((POLL_TIMEOUT / 4)) ] ||
    fail "state/updated took few values during the polls: $(sort -un "$work/updated" | wc -l)"

# --- Bad inputs: each refused, nothing changed --------------------------------------
expect "languageList" "$(setting i18n/languageList '"../../data"')" false
expect "a localization that is no listed code" "$(setting i18n/localization '"../../../etc/x"')" false
expect "a listed localization" "$(setting i18n/localization '"de"')" 1
printf '%s' "{\"cmd\": \"set\", \"module\": \"Settings\", \"path\": \"product/x\\nForged|line\", \"value\": 1}" > "$work/forged.json"
curl -s --max-time 10 --data-binary @"$work/forged.json" "$url" > /dev/null
sleep 1
grep -q '^Forged|line' "$work/run/data/logs/"*.log && fail "a newline in a refused path forged a log line"
python3 -c 'import json; print(json.dumps({"cmd": "set", "module": "Settings", "path": "acquisition/devices", "value": {"x": "y" * 70000}}))' > "$work/large.json"
expect "a body past the request API's limit" "$(curl -s --max-time 10 --data-binary @"$work/large.json" "$url")" "The request body is over its limit of 69632 bytes"
grep -q yyyyyyyy "$config" && fail "the large value reached the settings file"
code() { curl -s -o /dev/null -w '%{http_code}' --max-time 10 "$@" "$url"; }
get='{"cmd": "get", "dataSet": "protection"}'
expect "two Origin headers" "$(code -H "Origin: http://127.0.0.1:$port" -H "Origin: http://127.0.0.1:$port" --data-binary "$get")" 403
printf 'POST /api/request HTTP/1.0\r\nHost: 127.0.0.1\r\nHost: evil.example\r\nContent-Length: %s\r\n\r\n%s' ${#get} "$get" > "$work/two_hosts"
python3 -c "import socket,sys; s=socket.create_connection(('127.0.0.1',$port)); s.sendall(open('$work/two_hosts','rb').read()); print(s.recv(100).split(b'\r\n')[0].decode())" > "$work/two_hosts.out"
grep -q ' 403 ' "$work/two_hosts.out" || fail "two Host headers: $(cat "$work/two_hosts.out")"
expect "get of an inherited name" "$(api '{"cmd": "get", "dataSet": "constructor"}')" '{
  "constructor": null
}'
expect "Device set of an unknown uid" "$(api '{"cmd": "set", "module": "Device", "uid": "NOSUCHUPS0", "path": "UPS.PowerSummary.DelayBeforeShutdown", "value": 5}')" false
mkdir -p "$work/run/ui/linked"
ln -s /etc/shadow "$work/run/ui/shadow.txt"
ln -s /etc "$work/run/ui/etc"
printf 'plain\n' > "$work/run/ui/linked/plain.txt"
expect "a plain file under ui/" "$(curl -s "http://127.0.0.1:$port/linked/plain.txt")" plain
expect "a link under ui/" "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/shadow.txt")" 404
expect "a file through a linked folder" "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/etc/passwd")" 404
nul=$(python3 -c "import socket; s=socket.create_connection(('127.0.0.1',$port)); s.sendall(b'GET /linked/plain.txt\\x00.png HTTP/1.0\\r\\n\\r\\n'); print(s.recv(100).split(b'\\r\\n')[0].decode())")
case "$nul" in *' 400 '*) ;; *) fail "a NUL in the path: $nul" ;; esac
kill -9 "$agent"
wait "$agent" 2>/dev/null

# A port outside 1-65535 is refused and logged, never wrapped.
printf '{"httpServers": {"http": {"port": 99999999}}}\n' > "$config"
(cd "$work/run" && exec ./tarvo -start > "$work/console.log" 2>&1) &
agent=$!
wait_for "$log" 10 "httpServers/http/port: 99999999 is not from 1 to 65535; its default applies" || fail "a port past 65535 is not refused in the log"
kill -9 "$agent"
wait "$agent" 2>/dev/null

agent=

[ $failures -eq 0 ] && echo "request access: all checks passed"
exit $failures
