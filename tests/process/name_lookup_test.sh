#!/bin/sh
# Name lookups that get no answer: in a mount and network namespace of its
# own the system's resolver asks a DNS server on loopback that never
# replies, and the time limits of connect and of the HTTP client still end
# the requests.
#   name_lookup_test.sh <bare tarvo> <repository root>
set -eu
if [ "${TARVO_IN_NAMESPACE:-}" != 1 ]; then
    if ! unshare -mn true 2>/dev/null; then
        echo "SKIP: no mount and network namespace"
        echo "0 passed, 0 failed"
        exit 0
    fi
    TARVO_IN_NAMESPACE=1 exec unshare -mn "$0" "$@"
fi
work=$(mktemp -d)
dns=
trap '[ -n "$dns" ] && kill "$dns" 2>/dev/null; rm -rf "$work"' EXIT
ip link set lo up
# Mounts made here stay in this namespace.
printf 'nameserver 127.0.0.1\noptions timeout:5 attempts:2\n' > "$work/resolv.conf"
mount --bind "$work/resolv.conf" /etc/resolv.conf
python3 -c '
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 53))
print("ready", flush=True)
while True:
    s.recvfrom(4096)
' > "$work/dns.log" 2>&1 &
dns=$!
i=0
until grep -q ready "$work/dns.log"; do
    i=$((i + 1)); [ $i -lt 50 ] || { echo "FAIL the silent DNS server did not start"; exit 1; }
    sleep 0.1
done
"$2/tests/scripts/run_script_tests.sh" "$1" "$2" tests/net/name_lookup_test.js
