#!/bin/sh
# A network scan that a hostile host on the local network answers with deep
# pointer chains, pointer loops, a forward pointer, an over-long name and
# 900 answers in one datagram: the agent goes on answering status requests,
# identifies the card once, and holds no mDNS socket after the scan.
#   mdns_hostile_test.sh <tarvo with its package> <repository root>
set -u
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/card_netns.sh"
card_netns 77 "all checks passed"

in_card python3 "$top/tests/process/mdns_responder.py" --hostile "$CARD" manufacturer=Tavex type=UPS \
    > "$work/responder.log" 2>&1 &
wait_for "$work/responder.log" 5 ready || { fail "the responder did not start"; exit 1; }

# Nothing answers the identification: the card is found, never listed.
start_scanning_agent
status='{"cmd": "get", "dataSet": "devices/17C4846730/state/updated"}'
threads_before=$(awk '/^Threads:/ {print $2}' "/proc/$agent/status")

# Status requests, one after the other, while the scan runs; each one's time.
: > "$work/times"
(while [ ! -e "$work/scanned" ]; do
    # Only an answered request counts, with its time.
    in_agent curl -s -o /dev/null --max-time 30 -w '%{http_code} %{time_total}\n' --data-binary "$status" "$url" |
        awk '$1 == 200 { print $2 }' >> "$work/times"
done) &
poller=$!
list=$(api '{"cmd": "action", "action": "scanDevices", "params": {"modes": "NET", "type": "LIST"}}')
touch "$work/scanned"
wait "$poller"
grep -q answered "$work/responder.log" || fail "the hostile frames were not sent: $(cat "$work/responder.log")"
echo "$list" | grep -q '^{' || fail "the scan answers its list: $list"

requests=$(wc -l < "$work/times")
slowest=$(sort -n "$work/times" | tail -n 1)
echo "status requests during the scan: $requests, slowest ${slowest:-none} s"
[ "$requests" -ge 3 ] || fail "status requests were not answered during the scan ($requests)"
# The quadratic decoder froze the agent for tens of seconds; the bound only
# has to tell a freeze from a loaded machine.
awk -v s="${slowest:-99}" 'BEGIN { exit !(s < 5) }' || fail "a status request took $slowest s during the scan"

log=$(ls "$work/run/data/logs/"*.log)
found=$(grep -c "Network Quick Scan found" "$log")
[ "$found" -eq 1 ] || fail "the card is found once per scan, not $found times"
threads_after=$(awk '/^Threads:/ {print $2}' "/proc/$agent/status")
echo "threads before the scan: $threads_before, after: $threads_after"
[ $((threads_after - threads_before)) -lt 30 ] || fail "the scan started $((threads_after - threads_before)) threads"

# The listener's receive is woken by the close: the port is free soon after.
i=0
while in_agent ss -uan | grep -q ':5353 '; do
    i=$((i + 1)); [ $i -lt 100 ] || { fail "a socket is still bound to port 5353: $(in_agent ss -uanp)"; break; }
    sleep 0.1
done

[ $failures -eq 0 ] && echo "all checks passed"
