# Shared by the network-card tests, sourced after common.sh: two network
# namespaces joined by a veth pair, the card's at 10.<net>.0.1 and the
# agent's at 10.<net>.0.2, removed at exit with every pid in $pids.
#   card_netns <net> <what to print when namespaces cannot be made>
# Gives ns_card, ns_agent, CARD (the card's address), in_card, in_agent.
pids=
card_netns() {
    ns_card="tarvo-card-$$"
    ns_agent="tarvo-agent-$$"
    if ! ip netns add "$ns_card" 2>/dev/null; then
        echo "SKIP network namespaces cannot be made here"
        echo "$2"
        exit 0
    fi
    ip netns add "$ns_agent"
    trap 'for p in $pids; do kill $p 2>/dev/null; done; ip netns del "$ns_card"; ip netns del "$ns_agent"; cleanup' EXIT
    CARD=10.$1.0.1
    ip link add "vc$$" netns "$ns_card" type veth peer name "va$$" netns "$ns_agent"
    ip -n "$ns_card" addr add "$CARD/24" dev "vc$$"
    ip -n "$ns_agent" addr add "10.$1.0.2/24" dev "va$$"
    for ns in "$ns_card" "$ns_agent"; do
        ip -n "$ns" link set lo up
    done
    ip -n "$ns_card" link set "vc$$" up
    ip -n "$ns_agent" link set "va$$" up
}
in_card() { ip netns exec "$ns_card" "$@"; }
in_agent() { ip netns exec "$ns_agent" "$@"; }
