# Shared by the network-card tests, sourced after common.sh: two network
# namespaces joined by a veth pair, the card's at 10.<net>.0.1 and the
# agent's at 10.<net>.0.2, removed at exit with every process inside them.
#   card_netns <net> <what to print when namespaces cannot be made>
# Gives ns_card, ns_agent, CARD (the card's address), in_card, in_agent.
card_netns() {
    ns_card="tarvo-card-$$"
    ns_agent="tarvo-agent-$$"
    if ! ip netns add "$ns_card" 2>/dev/null; then
        echo "SKIP network namespaces cannot be made here"
        echo "$2"
        exit 0
    fi
    ip netns add "$ns_agent"
    # Ended by namespace: the pid of a background in_card job is the shell
    # that runs the function, not its command.
    trap 'for ns in "$ns_card" "$ns_agent"; do ip netns pids "$ns" | xargs -r kill 2>/dev/null; ip netns del "$ns"; done; cleanup' EXIT
    CARD=10.$1.0.1
    ip link add "vc$$" netns "$ns_card" type veth peer name "va$$" netns "$ns_agent"
    ip -n "$ns_card" addr add "$CARD/24" dev "vc$$"
    ip -n "$ns_agent" addr add "10.$1.0.2/24" dev "va$$"
    for ns in "$ns_card" "$ns_agent"; do
        ip -n "$ns" link set lo up
    done
    ip -n "$ns_card" link set "vc$$" up
    ip -n "$ns_agent" link set "va$$" up
    # The kernel marks a link running a while after both ends are up (up to a
    # second or more on a busy machine); until then no multicast goes out.
    i=0
    until ip -n "$ns_card" link show "vc$$" | grep -q 'state UP' && ip -n "$ns_agent" link show "va$$" | grep -q 'state UP'; do
        [ $i -lt 100 ] || break
        sleep 0.1
        i=$((i + 1))
    done
}
in_card() { ip netns exec "$ns_card" "$@"; }
in_agent() { ip netns exec "$ns_agent" "$@"; }
