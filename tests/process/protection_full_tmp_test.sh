#!/bin/sh
# A local user who fills /tmp cannot keep the computer from shutting down.
# In a mount namespace of its own, /tmp is a 1 MB tmpfs that the user
# nobody fills before the agent starts; a mains cut on the simulated UPS
# must still end in the power-off request to the stub power tool.
#   protection_full_tmp_test.sh <tarvo with its package> <repository root>
set -u
if [ "${TARVO_IN_NAMESPACE:-}" != 1 ]; then
    if [ "$(id -u)" != 0 ] || ! unshare -m true 2>/dev/null; then
        echo "SKIP: needs root and a mount namespace"
        exit 77
    fi
    TARVO_IN_NAMESPACE=1 exec unshare -m "$0" "$@"
fi
# The test's own files stay out of the /tmp that is filled; the agent gets
# the environment a service has, with no TMPDIR.
export TMPDIR=/var/tmp
. "$(dirname "$0")/common.sh"
unset TMPDIR
timer=10
# A check every 10 s, the script's own 5 s wait and some slack.
within=$((timer + 10 + 5 + 10))

mount -t tmpfs -o size=1m,mode=1777 tmpfs /tmp || { echo "SKIP: no tmpfs"; exit 77; }
setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c 'cat /dev/zero > /tmp/filler' 2>/dev/null
[ "$(stat -c %U /tmp/filler)" = nobody ] || fail "nobody did not fill /tmp"
( echo probe > /tmp/probe ) 2>/dev/null && fail "/tmp still takes a root's file"

port=$(free_port)
start_protected_agent "{\"httpServers\": {\"http\": {\"port\": $port}}, \"protection\": {\"shutdownTimer\": $timer}}"
cut=$(date +%s.%N)
echo 'mains off' >> "$work/sim_control"
if wait_for "$work/power_calls.log" "$within" '^poweroff --message=UPS Triggered Shutdown: Time on battery limit reached$'; then
    echo "mains cut to power-off request with /tmp full: $(awk -v a="$cut" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s (timer $timer s)"
else
    fail "no power-off request within $within s of the mains cut"
fi
grep -q 'Unable to extract' "$log" && fail "the launch could not extract the action script"

finish_agent_test
