#!/bin/sh
# The network-card road end to end across two network namespaces joined by a
# veth pair: the card (an mDNS responder and its identification served over
# TLS by openssl s_server with a test CA) in one, the agent in the other.
#   net_scan_test.sh <tarvo with its package> <repository root>
set -u
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/card_netns.sh"
card_netns 79 "all checks passed"

# The card's certificate, for its address, from a test CA the agent trusts.
ca="$work/ca"
mkdir -p "$ca" "$work/www"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Test CA" -keyout "$ca/ca.key" -out "$ca/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=$CARD" -keyout "$ca/card.key" -out "$ca/card.csr" 2>/dev/null
printf 'subjectAltName=IP:%s\n' "$CARD" > "$ca/ext.cnf"
openssl x509 -req -in "$ca/card.csr" -CA "$ca/ca.pem" -CAkey "$ca/ca.key" -CAcreateserial -days 2 \
    -extfile "$ca/ext.cnf" -out "$ca/card.pem" 2>/dev/null
utc=$(date +%s)
cat > "$work/www/identification" <<JSON
{"identification": {"type": "linkcard-k3 network card", "macAddress": "00:11:22:33:44:55", "physicalName": "Link K3",
 "name": "Rack 4 card", "location": "Room 2", "contact": "ops"}, "time": {"utc": $utc}}
JSON
(cd "$work/www" && exec ip netns exec "$ns_card" openssl s_server -quiet -WWW -accept 443 \
    -cert "$ca/card.pem" -key "$ca/card.key" > "$work/s_server.log" 2>&1) &
in_card python3 "$top/tests/process/mdns_responder.py" $CARD manufacturer=Tavex type=UPS serialNumber=NX0042 \
    product=Halyard > "$work/responder.log" 2>&1 &
wait_for "$work/responder.log" 5 ready || { fail "the responder did not start"; exit 1; }

# The card's uid: its MAC address's SHA-1, first 10 hex digits upper-cased.
card_uid=$(printf '%s' "00:11:22:33:44:55" | sha1sum | cut -c1-10 | tr a-f A-F)
start_scanning_agent "$ca/ca.pem"

list=$(api '{"cmd": "action", "action": "scanDevices", "params": {"modes": "USB,NET", "type": "LIST"}}')
echo "$list" | grep -q "\"$card_uid\"" || fail "LIST scan lists the card: $list"
echo "$list" | grep -q '"connectMode": *"LINKCARD-K3"' || fail "the card's connect mode: $list"
echo "$list" | grep -q '"serialNumber": *"NX0042"' || fail "the serial number from the text record: $list"
echo "$list" | grep -q '"17C4846730"' || fail "the USB UPS is listed too: $list"

device=$(api "{\"cmd\": \"action\", \"action\": \"scanDevices\", \"params\": {\"modes\": \"NET\", \"type\": \"DEVICE\", \"host\": \"$CARD\"}}")
echo "$device" | grep -q "\"$card_uid\"" || fail "DEVICE scan by host finds the card: $device"

# The card chosen in the power-source dialog in headless Chromium, run in the
# agent's namespace to reach its loopback port; over the API without Chromium.
if [ -x /usr/bin/chromium ] && command -v node >/dev/null && [ -d "$top/webui/node_modules/playwright-core" ]; then
    TARVO_SCREENSHOTS="$(dirname "$exe")/webui-screenshots" in_agent node "$top/tests/process/power_source_dialog.mjs" \
        "http://127.0.0.1:$port/" "$card_uid" "$CARD" LINKCARD-K3 "Link K3" > "$work/dialog.log" 2>&1
    grep -q "dialog: all checks passed" "$work/dialog.log" || fail "the power-source dialog: $(cat "$work/dialog.log")"
else
    echo "SKIP the power-source dialog: no Chromium or no web UI tools"
    api "{\"cmd\": \"action\", \"action\": \"setPowerSource\", \"params\": {\"uid\": \"$card_uid\"}}" >/dev/null
fi
# The choice removes the USB UPS; the card has no driver, so the power source
# is cleared again (the USB UPS comes back with the next USB scan: its timing is
# the scan's, hence the log and not the device list is checked).
log=$(ls "$work/run/data/logs/"*.log)
wait_for "$log" 15 "Power source device '$card_uid' removed, resetting power source" ||
    fail "the card without a driver leaves the power source cleared"
grep -q "Set \[protection/powerSource\] = \"$card_uid\"" "$log" || fail "the card is made the power source"
grep -q "Remove device '17C4846730'" "$log" || fail "choosing the card removes the USB UPS"
grep -q "Device has no driver defined" "$log" || fail "the card has no driver and is not acquired"

[ $failures -eq 0 ] && echo "all checks passed"
