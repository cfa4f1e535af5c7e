#!/bin/sh
# The mDNS layer across two network namespaces joined by a veth pair: the
# card's responder in one, the layer in the other.
#   mdns_netns_test.sh <bare tarvo> <repository root>
set -u
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/card_netns.sh"
card_netns 78 "0 passed, 0 failed"

in_card python3 "$top/tests/process/mdns_responder.py" "$CARD" manufacturer=Tavex type=UPS \
    > "$work/responder.log" 2>&1 &
wait_for "$work/responder.log" 5 ready || { cat "$work/responder.log"; fail "the responder did not start"; exit 1; }
CARD_IP=$CARD in_agent "$top/tests/scripts/run_script_tests.sh" "$exe" "$top" tests/net/mdns_scan_test.js
