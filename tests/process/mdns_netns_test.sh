#!/bin/sh
# The mDNS layer across two network namespaces joined by a veth pair: the
# card's responder in one, the layer in the other.
#   mdns_netns_test.sh <bare tarvo> <repository root>
set -u
. "$(dirname "$0")/common.sh"
ns_card="tarvo-card-$$"
ns_agent="tarvo-agent-$$"
if ! ip netns add "$ns_card" 2>/dev/null; then
    echo "SKIP network namespaces cannot be made here"
    echo "0 passed, 0 failed"
    exit 0
fi
ip netns add "$ns_agent"
responder=
trap '[ -n "$responder" ] && kill $responder 2>/dev/null; ip netns del "$ns_card"; ip netns del "$ns_agent"; cleanup' EXIT
ip link add "vc$$" netns "$ns_card" type veth peer name "va$$" netns "$ns_agent"
ip -n "$ns_card" addr add 10.78.0.1/24 dev "vc$$"
ip -n "$ns_agent" addr add 10.78.0.2/24 dev "va$$"
ip -n "$ns_card" link set "vc$$" up
ip -n "$ns_agent" link set "va$$" up

ip netns exec "$ns_card" python3 "$top/tests/process/mdns_responder.py" 10.78.0.1 manufacturer=Tavex type=UPS \
    > "$work/responder.log" 2>&1 &
responder=$!
wait_for "$work/responder.log" 5 ready || { cat "$work/responder.log"; fail "the responder did not start"; exit 1; }
CARD_IP=10.78.0.1 ip netns exec "$ns_agent" "$top/tests/scripts/run_script_tests.sh" "$exe" "$top" tests/net/mdns_scan_test.js
