#!/bin/sh
# The agent started under umask 000: nothing it creates (settings, status,
# logs, the udev rule) may be group- or world-writable.
#   agent_modes_test.sh <tarvo with its package> <repository root>
set -u
. "$(dirname "$0")/common.sh"

port=$(free_port)
mkdir -p -m 755 "$work/run/data" "$work/udev"
printf '{"httpServers": {"http": {"port": %s}}}\n' "$port" > "$work/run/data/config.json"
chmod 644 "$work/run/data/config.json"
cp "$exe" "$work/run/tarvo"
(umask 000 && cd "$work/run" && exec ./tarvo -start > "$work/console.log" 2>&1) &
agent=$!
wait_for "$work/run/data/status.json" 30 '"UPS.PowerSummary.PresentStatus.ACPresent": 1' || fail "no status dump within 30 s"
wait_for "$work/run/data/config.json" 10 '"localization"' || fail "data/config.json was not saved"
kill -TERM "$agent"
wait "$agent"
agent=
[ -n "$(ls "$work/run/data/logs" 2>/dev/null)" ] || fail "no log written"
for f in $(find "$work/run/data" "$work/udev"); do
    [ -z "$(find "$f" -maxdepth 0 -perm /022)" ] || fail "$f is group- or world-writable ($(stat -c %a "$f"))"
done
[ "$failures" -eq 0 ] && echo "all checks passed"
exit "$failures"
