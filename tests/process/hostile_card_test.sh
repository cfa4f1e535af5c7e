#!/bin/sh
# A network card whose identification answers a megabyte of folded header
# lines, behind a name server that never answers: LIST and DEVICE scans end
# within their time limits and the agent answers status requests meanwhile.
#   hostile_card_test.sh <tarvo with its package> <repository root>
set -u
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/card_netns.sh"
card_netns 76 "all checks passed"

ca="$work/ca"
mkdir -p "$ca"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "/CN=Test CA" \
    -keyout "$ca/ca.key" -out "$ca/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=$CARD" -keyout "$ca/card.key" \
    -out "$ca/card.csr" 2>/dev/null
printf 'subjectAltName=IP:%s\n' "$CARD" > "$ca/ext.cnf"
openssl x509 -req -in "$ca/card.csr" -CA "$ca/ca.pem" -CAkey "$ca/ca.key" -CAcreateserial -days 2 \
    -extfile "$ca/ext.cnf" -out "$ca/card.pem" 2>/dev/null
in_card python3 "$top/tests/process/hostile_card.py" "$CARD" "$ca/card.pem" "$ca/card.key" > "$work/card.log" 2>&1 &
in_card python3 "$top/tests/process/mdns_responder.py" "$CARD" manufacturer=Tavex type=UPS > "$work/responder.log" 2>&1 &
wait_for "$work/card.log" 5 ready && wait_for "$work/responder.log" 5 ready || { fail "the card did not start"; exit 1; }

# The agent's resolver asks the card's silent name server (ip netns exec
# mounts this file over /etc/resolv.conf); unanswered, a reverse lookup
# would take 15 s.
mkdir -p "/etc/netns/$ns_agent"
printf 'nameserver %s\noptions timeout:5 attempts:3\n' "$CARD" > "/etc/netns/$ns_agent/resolv.conf"
start_scanning_agent "$ca/ca.pem"

# Status requests one after the other while the scans run, each one's time;
# no two alike, so that each is the engine's work and no kept answer.
: > "$work/times"
(n=0; while [ ! -e "$work/scanned" ]; do
    n=$((n + 1))
    in_agent curl -s -o /dev/null --max-time 30 -w '%{http_code} %{time_total}\n' \
        --data-binary "{\"cmd\": \"get\", \"dataSet\": \"devices/17C4846730/state/updated\", \"n\": $n}" "$url" |
        awk '$1 == 200 { print $2 }' >> "$work/times"
done) &
poller=$!
# The identification's time limit is 3 s; LIST listens 2 s first.
for scan in 'LIST 6' "DEVICE 4"; do
    set -- $scan
    start=$(date +%s%N)
    list=$(api "{\"cmd\": \"action\", \"action\": \"scanDevices\", \"params\": {\"modes\": \"NET\", \"type\": \"$1\", \"host\": \"$CARD\"}}")
    took=$(( ($(date +%s%N) - start) / 1000000 ))
    echo "$1 scan: $took ms"
    echo "$list" | grep -q '^{' || fail "the $1 scan answers its list: $list"
    [ "$took" -lt $(($2 * 1000)) ] || fail "the $1 scan took $took ms"
done
touch "$work/scanned"
wait "$poller"
answered=$(grep -c answered "$work/card.log")
[ "$answered" -eq 2 ] || fail "the card was asked for its identification $answered times, not twice: $(cat "$work/card.log")"

requests=$(wc -l < "$work/times")
p99=$(sort -n "$work/times" | awk '{ t[NR] = $1 } END { i = int(NR * 0.99 + 0.99); print t[i < 1 ? 1 : i] }')
echo "status requests during the scans: $requests, p99 ${p99:-none} s"
[ "$requests" -ge 20 ] || fail "status requests were not answered during the scans ($requests)"
awk -v s="${p99:-99}" 'BEGIN { exit !(s < 0.1) }' || fail "status requests took $p99 s at p99 during the scans"
cat "$work/run/data/logs/"*.log > "$work/agent.log"
grep -q "Network Quick Scan found" "$work/agent.log" || fail "the LIST scan found the card"
grep -q "got 'identification'" "$work/agent.log" && fail "a head of a megabyte is no identification"

[ $failures -eq 0 ] && echo "all checks passed"
