#!/bin/sh
# The agent as a service, under a stand-in manager that supervises the unit's
# ExecStart with a notify socket of its own: install, start, stop, reinstall,
# uninstall, a failing agent restarted, and -service run outside a manager.
#   service_test.sh <tarvo with its package> <repository root>
set -u
# The test folder lies outside /tmp, so that the unit has a private /tmp and
# the stand-in gives the agent one; the agent's own temporary folders go there.
TMPDIR=$(cd "$(dirname "$1")" && pwd)
export TMPDIR
. "$(dirname "$0")/common.sh"
unset TMPDIR

export TARVO_UNIT_DIR="$work/units"
export TARVO_SYSTEMCTL="$top/tests/scripts/service/fake_systemctl.py"
mkdir -p "$TARVO_UNIT_DIR"
# Supervisors left running end with the test.
stop_supervisors() {
    for record in "$TARVO_UNIT_DIR"/.manager/*.supervisor; do
        [ -f "$record" ] && kill "$(cat "$record")" 2>/dev/null
    done
    sleep 0.5
    cleanup
}
trap stop_supervisors EXIT
unit="$TARVO_UNIT_DIR/qzv-qhy.service"
records="$TARVO_UNIT_DIR/.manager/qzv-qhy.service"
port=$(free_port)

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
within() { awk -v t="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(t >= lo && t <= hi) }'; }
port_open() { curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/"; }

# An installed copy in a folder whose name needs escaping in a unit.
install_copy() {
    mkdir -p "$1/data"
    cp "$2" "$1/tarvo"
    printf '{"httpServers": {"http": {"port": %s}}}\n' "$port" > "$1/data/config.json"
}
folder="$work/opt/ups 100% \$app"
install_copy "$folder" "$exe"
# A short time on battery; the power tool's stub logs into the data folder,
# the one the agent may write wherever it is installed.
cat > "$folder/data/config.json" <<CONFIG
{"httpServers": {"http": {"port": $port}}, "protection": {"shutdownTimer": 10}}
CONFIG
export TARVO_POWER_COMMAND="$top/tests/scripts/protection_power_stub.sh" TARVO_POWER_STUB_LOG="$folder/data/power_calls.log"
cd "$folder" || exit 1

# From a shell, -service run ends at once and never serves.
started=$(now)
./tarvo -service run > "$work/run.out" 2>&1 &
runner=$!
i=0
while kill -0 $runner 2>/dev/null && [ $i -lt 20 ]; do
    port_open && fail "-service run outside a manager opened the port"
    sleep 0.1
    i=$((i + 1))
done
wait $runner
status=$?
took=$(elapsed "$started")
[ $status -eq 0 ] || fail "-service run from a shell: exit status $status"
within "$took" 0 2 || fail "-service run from a shell took $took s"

# Each verb says what came of it in one line, on the error stream when it
# failed, and exits non-zero on failure; nothing asks for a key. Before the
# install: verb, manager offline or not, exit status, the line.
while IFS='|' read -r verb offline status line; do
    FAKE_SYSTEMCTL_OFFLINE=$offline ./tarvo -service $verb < /dev/null > "$work/verb.out" 2> "$work/verb.err"
    got=$?
    [ $got -eq "$status" ] || fail "-service $verb (offline '$offline'): exit status $got"
    stream="$work/verb.out"
    [ "$status" -eq 0 ] || stream="$work/verb.err"
    [ "$(cat "$stream")" = "$line" ] || fail "-service $verb (offline '$offline'): '$(cat "$work/verb.out" "$work/verb.err")'"
    grep -q "ENTER" "$work/verb.out" "$work/verb.err" && fail "-service $verb (offline '$offline') asks for a key"
done <<'EOF'
start||1|Service 'qzv-qhy' is not installed
stop||0|Service 'qzv-qhy' is not installed
uninstall||1|Service 'qzv-qhy' is not installed
install|1|1|Service 'qzv-qhy' could not be installed: Unable to open Service Control Manager
bogus||2|Usage: tarvo -service start|stop|install|uninstall|run
Start||2|Usage: tarvo -service start|stop|install|uninstall|run
||0|
EOF

# Root's service runs the installed file: a copy that someone else could
# change is refused with the installer's reason, and nothing is written.
while IFS='|' read -r case folder_mode folder_owner file_owner; do
    copy="$work/refused/$case"
    mkdir -p "$copy"
    cp "$exe" "$copy/tarvo"
    chmod "$folder_mode" "$copy"
    chown "$folder_owner" "$copy"
    chown "$file_owner" "$copy/tarvo"
    (cd "$copy" && ./tarvo -service install) > "$work/verb.out" 2> "$work/verb.err" && fail "-service install ($case) succeeded"
    grep -q "could not be installed: '$copy.*' is not root's alone" "$work/verb.err" || fail "-service install ($case): $(cat "$work/verb.err")"
    [ -e "$unit" ] && fail "-service install ($case) wrote a unit"
done <<'EOF'
others can write|777|0|0
sticky, others can write|1777|0|0
another user owns the folder|755|65534|0
another user owns the file|755|0|65534
EOF

# Folder names: the unit carries each one the manager can run a program
# from, as the manager's own check and a reading back to the same folder
# show; the others are refused with the reason. <tab> and <newline> stand
# for those characters.
odd_name() { printf '%s' "$1" | sed "s/<tab>/$(printf '\t')/" | awk '{ gsub("<newline>", "\n"); printf "%s", $0 }'; }
while IFS='|' read -r written outcome; do
    name=$(odd_name "$written")
    copy="$work/odd/$name"
    mkdir -p "$copy"
    cp "$exe" "$copy/tarvo"
    (cd "$copy" && ./tarvo -service install) > "$work/verb.out" 2> "$work/verb.err"
    status=$?
    if [ "$outcome" = installed ]; then
        [ $status -eq 0 ] || fail "odd name '$written': $(cat "$work/verb.err")"
        systemd-analyze verify "$unit" > "$work/verify.out" 2>&1 || fail "odd name '$written': $(cat "$work/verify.out")"
        unit_names_folder "$unit" "$copy" || fail "odd name '$written': the unit names $(grep -E 'ExecStart|WorkingDirectory' "$unit")"
    else
        [ $status -ne 0 ] || fail "odd name '$written' installed"
        grep -q "holds a quote, an apostrophe, a backslash or a control character" "$work/verb.err" ||
            fail "odd name '$written': no reason: $(cat "$work/verb.err")"
        [ -e "$unit" ] && fail "odd name '$written': a unit was written"
    fi
    rm -f "$unit"
done <<'EOF'
it's|refused
back\slash|refused
quo"ted|refused
tab<tab>bed|refused
new<newline>line|refused
blank at the end |installed
ünïcødé 漢字|installed
EOF

# Install: the unit passes the manager's own check and holds no secret.
./tarvo -service install > "$work/verb.out" || fail "-service install: exit status $?"
[ "$(cat "$work/verb.out")" = "Service 'qzv-qhy' installed" ] || fail "-service install said '$(cat "$work/verb.out")'"
[ -f "$unit" ] || fail "no unit file written"
[ "$(stat -c %a "$unit")" = 644 ] || fail "unit mode $(stat -c %a "$unit")"
grep -qxF 'ExecStart="'"$(printf '%s' "$folder" | sed 's/%/%%/g')"'/tarvo" "-service" "run"' "$unit" ||
    fail "ExecStart: $(grep ExecStart "$unit")"
if command -v systemd-analyze >/dev/null; then
    systemd-analyze verify "$unit" > "$work/verify.out" 2>&1 || fail "systemd-analyze verify: $(cat "$work/verify.out")"
    unit_exposure_within "$unit" 6.5 || fail "the unit's exposure is '$exposure'"
else
    fail "systemd-analyze is not installed"
fi
grep -qx 'PrivateTmp=yes' "$unit" || fail "no private /tmp for a program outside /tmp"

# Start: READY=1 reaches the manager and the API answers with the simulated UPS.
started=$(now)
./tarvo -service start || fail "-service start: exit status $?"
[ "$(cat "$records.state")" = active ] || fail "not active after -service start: $(cat "$records.state")"
main=$(cat "$records.main")
grep -q "^$main READY=1" "$records.notify" || fail "no READY=1 from the agent's own pid"
i=0
until curl -s --max-time 2 --data-binary '{"cmd": "get", "dataSet": "devices", "level": 3}' \
    "http://127.0.0.1:$port/api/request" | grep -q '"uid"'; do
    i=$((i + 1))
    [ $i -lt 100 ] || { fail "the API does not answer with the UPS"; break; }
    sleep 0.1
done
grep -q 'libgtk\|libgdk\|libwebkit2gtk\|libnotify' "/proc/$main/maps" && fail "the agent maps a desktop library"
grep -q 'libpng\|libssl\|libmosquitto' "/proc/$main/maps" && fail "the agent maps a library that only images, TLS or a broker need"

wait_for data/config.json 10 '"powerSource"' || fail "no power source in data/config.json"

# The stand-in ran the agent in the unit's sandbox, where a mains cut still
# runs the action script (its copy in the private data/action/) and reaches
# the power tool.
grep -q '^NoNewPrivs:[[:space:]]*1$' "/proc/$main/status" || fail "the agent runs without the no-new-privileges flag"
grep -q ' /etc ro[, ]' "/proc/$main/mountinfo" || fail "/etc is writable for the agent"
# Without the capabilities that set the clock (bits 25 and 35).
capabilities=$(sed -n 's/^CapBnd:[[:space:]]*//p' "/proc/$main/status")
[ $(( 0x$capabilities & ((1 << 25) | (1 << 35)) )) -eq 0 ] || fail "the agent may set the clock: CapBnd $capabilities"
echo 'mains off' >> "$TARVO_USB_SIM_CONTROL"
wait_for data/power_calls.log 60 '^poweroff ' || fail "no power-off request from the sandboxed agent: $(cat data/power_calls.log 2>/dev/null)"
[ -x data/action/action.sh ] || fail "the action script's copy is not in the agent's private folder"
echo 'mains on' >> "$TARVO_USB_SIM_CONTROL"

# Stop: STOPPING=1, the stop line in the log, exit 0 and the settings intact.
./tarvo -service stop || fail "-service stop: exit status $?"
[ "$(cat "$records.state")" = inactive ] || fail "not inactive after -service stop: $(cat "$records.state")"
grep -q "^$main STOPPING=1" "$records.notify" || fail "no STOPPING=1 from the agent"
[ "$(tail -n 1 "$records.runs")" = "exit 0" ] || fail "the agent ended with $(tail -n 1 "$records.runs")"
grep -q '|Stop *|===> Stopping Application\.\.\.' data/logs/*.log || fail "no stop line in the log"
python3 -c 'import json, sys; c = json.load(open(sys.argv[1])); assert c["httpServers"]["http"]["port"] == int(sys.argv[2]); assert c["protection"]["powerSource"]' \
    data/config.json "$port" || fail "data/config.json damaged by the stop"
grep -qi password "$unit" data/logs/*.log && fail "a password in the unit or the log"

# A second install from another folder rewrites the same unit.
other="$work/second copy"
install_copy "$other" "$exe"
(cd "$other" && ./tarvo -service install) || fail "second -service install"
grep -qxF 'ExecStart="'"$other"'/tarvo" "-service" "run"' "$unit" || fail "reinstall kept $(grep ExecStart "$unit")"
[ "$(ls "$TARVO_UNIT_DIR")" = qzv-qhy.service ] || fail "unit folder holds $(ls "$TARVO_UNIT_DIR")"

# An agent that fails is logged, ends with 1, and the manager starts it again.
failing="$work/failing"
install_copy "$failing" "$(dirname "$exe")/bare/tarvo"
cp -R "$top/package/." "$failing/"
echo "logNetwork = function () { throw new Error('planted failure'); };" >> "$failing/scripts/run.js"
(cd "$failing" && ./tarvo -service install) || fail "-service install of the failing copy"
# The installed minute shortened to half a second for the test.
sed -i 's/^RestartSec=.*/RestartSec=500ms/' "$unit"
(cd "$failing" && ./tarvo -service start)
wait_for "$records.runs" 10 'exit 1' || fail "the failing agent did not end with 1"
i=0
while [ "$(grep -c 'exit 1' "$records.runs")" -lt 2 ] && [ $i -lt 100 ]; do
    sleep 0.1
    i=$((i + 1))
done
[ "$(grep -c 'exit 1' "$records.runs")" -ge 2 ] || fail "no restart after the failure"
grep -q "The agent failed: 'planted failure'" "$failing"/data/logs/*.log || fail "the failure is not in the log"
(cd "$failing" && ./tarvo -service stop) || fail "stop of the restarting service"

# A failure before the log is open (run.js does not compile) reaches the
# error stream that the journal keeps, and the service ends with 1.
echo "function (" >> "$failing/scripts/run.js"
: > "$records.runs"
(cd "$failing" && exec ./tarvo -service start > /dev/null 2>&1) &
starter=$!
wait_for "$records.runs" 10 'exit 1' || fail "the agent that cannot load did not end with 1"
grep -q "^Exception: .*" "$records.err" && grep -q "scripts/run.js" "$records.err" ||
    fail "no reason on the error stream: $(cat "$records.err")"
(cd "$failing" && ./tarvo -service stop > /dev/null)
kill $starter 2>/dev/null

# Uninstall removes the unit; stopping it afterwards is true without waiting
# out the 30 s of polling (a loaded machine may take a few seconds).
./tarvo -service uninstall
[ -f "$unit" ] && fail "the unit is still there after -service uninstall"
started=$(now)
./tarvo -service stop
took=$(elapsed "$started")
within "$took" 0 10 || fail "stop of a missing service took $took s"

[ $failures -eq 0 ] && echo "service: all checks passed"
exit $failures
