# Shared by the network-card tests, sourced after common.sh: two network
# namespaces joined by a veth pair, the card's at 10.<net>.0.1 and the
# agent's at 10.<net>.0.2, removed at exit with every process inside them.
#   card_netns <net> <what to print when namespaces cannot be made>
# Gives ns_card, ns_agent, CARD (the card's address), in_card, in_agent,
# and start_scanning_agent.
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
    # /etc/netns/<namespace> holds the files a test mounts into one (its resolv.conf).
    trap 'for ns in "$ns_card" "$ns_agent"; do ip netns pids "$ns" | xargs -r kill 2>/dev/null; ip netns del "$ns"; rm -rf "/etc/netns/$ns"; done; cleanup' EXIT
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

# The agent in its namespace with network scans on and the card's
# identification asked over HTTPS; returns once it answers with the
# simulated UPS. Gives port, url, agent and api (a POST of its argument).
#   start_scanning_agent [file of trusted certificates]
start_scanning_agent() {
    port=$(free_port)
    url="http://127.0.0.1:$port/api/request"
    mkdir -p "$work/run/data"
    cat > "$work/run/data/config.json" <<JSON
{"httpServers": {"http": {"port": $port}},
 "acquisition": {"scan": {"net": true}, "mqtt": {"rest": {"port": 443, "mode": "ssl", "uri": "/identification"}}}}
JSON
    cp "$exe" "$work/run/tarvo"
    (cd "$work/run" && exec env ${1:+"SSL_CERT_FILE=$1"} ip netns exec "$ns_agent" ./tarvo -start > "$work/console.log" 2>&1) &
    agent=$!
    i=0
    until api '{"cmd": "get", "dataSet": "devices/17C4846730/state/updated"}' | grep -q '[0-9]\{13\}'; do
        i=$((i + 1)); [ $i -lt 200 ] || { fail "the agent does not answer with the simulated UPS"; exit 1; }
        sleep 0.1
    done
}
api() { in_agent curl -s --max-time 30 --data-binary "$1" "$url"; }
