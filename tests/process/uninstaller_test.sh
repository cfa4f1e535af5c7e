#!/bin/sh
# The uninstaller on an installation in a test folder: run anywhere but in the
# recorded installation it refuses and touches nothing; answering No keeps
# the data, the silent run removes everything the installer put there (and
# nothing else) once the process has ended, the clean-up waits while the
# uninstaller lives, and a second run removes what is left in the system.
#   uninstaller_test.sh <tarvo with its package> <repository root>
set -u
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/installer_common.sh"

install_product() {
    (cd "$work/download" && "$setup" -install -silent -path "$inst" > "$work/install.out" 2>&1) || fail "install: exit status $?"
    mkdir -p "$inst/data"
    printf '{"httpServers": {"http": {"port": %s}}}\n' "$port" > "$inst/data/config.json"
    mkdir -p "$TARVO_APPDATA_DIR/qzv-qhy/registry"
    : > "$TARVO_APPDATA_DIR/qzv-qhy/registry/..values"
}

# Waits up to $2 seconds for path $1 to be gone.
gone_within() {
    i=0
    while [ -e "$1" ] && [ $i -lt $(( $2 * 10 )) ]; do
        sleep 0.1
        i=$((i + 1))
    done
    [ ! -e "$1" ]
}

# What install made and every uninstall removes, whatever the answer.
check_removed() {
    [ -e "$TARVO_UNIT_DIR/qzv-qhy.service" ] && fail "$1: unit left"
    [ -e "$TARVO_UDEV_RULES_DIR/ups_usb.rules" ] && fail "$1: udev rule left"
    [ -e "$TARVO_APPLICATIONS_DIR/Tavex/UPS Halyard" ] && fail "$1: menu entries left"
    [ -d "$TARVO_APPLICATIONS_DIR/Tavex" ] || fail "$1: the manufacturer's menu folder went too"
    [ -e "$TARVO_AUTOSTART_DIR/Tavex Systray Launcher.desktop" ] && fail "$1: autostart entry left"
    ls "$TARVO_ICONS_DIR"/hicolor/*/apps/qzv-qhy.* > /dev/null 2>&1 && fail "$1: theme icons left"
    [ -n "$(values_of "local_machine/SOFTWARE/Microsoft/Windows/CurrentVersion/Uninstall/Tavex UPS Halyard")" ] &&
        fail "$1: uninstall record left"
    [ -n "$(values_of "local_machine/SOFTWARE/Microsoft/Windows/CurrentVersion/Run")" ] && fail "$1: run-at-logon value left"
    [ -n "$(values_of "local_machine/SOFTWARE/Tavex/UPS Halyard")" ] && fail "$1: InstallPath left"
    [ "$(cat "$records.state" 2>/dev/null)" = active ] && fail "$1: service still active"
    gone_within "$inst/tarvo" 5 || fail "$1: the executable stayed"
    [ -z "$(ls -A "$TMPDIR")" ] || fail "$1: left in the temporary folder: $(ls -A "$TMPDIR")"
}

# A snapshot of a folder's files: their paths and contents.
snapshot() {
    (cd "$1" && find . -type f ! -name install.log -exec md5sum {} + | sort)
}

# The installed system as the uninstaller would change it.
check_installed() {
    [ -f "$TARVO_UNIT_DIR/qzv-qhy.service" ] || fail "$1: the unit went"
    [ "$(cat "$records.state" 2>/dev/null)" = active ] || fail "$1: the service is not active"
    [ -f "$TARVO_AUTOSTART_DIR/Tavex Systray Launcher.desktop" ] || fail "$1: the autostart entry went"
    [ -d "$TARVO_APPLICATIONS_DIR/Tavex/UPS Halyard" ] || fail "$1: the menu entries went"
    [ -f "$TARVO_UDEV_RULES_DIR/ups_usb.rules" ] || fail "$1: the udev rule went"
    [ -n "$(values_of "local_machine/SOFTWARE/Microsoft/Windows/CurrentVersion/Uninstall/Tavex UPS Halyard")" ] ||
        fail "$1: the uninstall record went"
    [ -f "$inst/tarvo" ] && [ -f "$inst/data/config.json" ] || fail "$1: the installation's files went"
}

# Run in a download folder that is not the installation, with a user's
# files in it: refused with its reason, every file there and the installed
# system as they were.
install_product
download="$work/elsewhere"
mkdir -p "$download/bin" "$download/logs" "$download/data"
cp "$setup" "$download/tarvo"
for file in bin/tool logs/old.log data/mine.json notes.log; do echo "a user's $file" > "$download/$file"; done
before=$(snapshot "$download")
(cd "$download" && ./tarvo -uninstall -silent > "$work/elsewhere.out" 2>&1) && fail "uninstall outside the installation succeeded"
grep -q "Uninstall refused: '$download' is not the recorded installation ('$inst')" "$work/elsewhere.out" ||
    fail "no reason given: $(cat "$work/elsewhere.out")"
sleep 1
[ "$(snapshot "$download")" = "$before" ] || fail "the download folder changed: $(snapshot "$download")"
[ -z "$(ls -A "$TMPDIR")" ] || fail "a clean-up was started: $(ls -A "$TMPDIR")"
check_installed "refused"

# Answering No on the console: the data stays, and so does the folder.
cd "$inst" || exit 1
printf 'n\n' | ./tarvo -uninstall > "$work/no.out" 2>&1 || fail "uninstall (No): exit status $?"
grep -q "Removing users files" "$work/no.out" || fail "no question asked: $(cat "$work/no.out")"
check_removed "No"
[ -f "$inst/data/config.json" ] || fail "No: data/ removed"
[ -f "$TARVO_APPDATA_DIR/qzv-qhy/registry/..values" ] || fail "No: the application data removed"
gone_within "$inst/bin" 2 || fail "No: bin/ left"
ls "$inst"/*.log > /dev/null 2>&1 && fail "No: logs left"

# Silent: everything goes, but not before the uninstaller has ended, except
# what the agent did not write (a file in data/ from before the installation).
# On a loaded machine the uninstaller may end before the watch stops it; the
# install and uninstall are then done again, three times at most.
watch_silent_uninstall() {
    mkdir -p "$inst/data/otherapp"
    echo "another program's data" > "$inst/data/otherapp/important.db"
    install_product
    # What the agent writes there besides its settings, the log and the status dump.
    for file in server.pem server.key config_1a2b.json; do echo "the agent's" > "$inst/data/$file"; done
    echo "a user's notes" > "$inst/notes.log"
    cd "$inst" || exit 1
    ./tarvo -uninstall -silent > "$work/silent.out" 2>&1 &
    uninstaller=$!
    caught=$("$top/tests/process/stop_on_file.py" $uninstaller "$TMPDIR" cleanup.sh 60)
    [ "$caught" = stopped ] && [ "$(awk '{ print $3 }' "/proc/$uninstaller/stat" 2>/dev/null)" = T ]
}
tries=1
until watch_silent_uninstall; do
    wait $uninstaller
    cd "$work" || exit 1
    # Its clean-up ends first: the next watch must not find its script.
    for left in "$TMPDIR"/*; do gone_within "$left" 10; done
    gone_within "$inst" 5
    [ $tries -lt 3 ] || { fail "the uninstaller ended before the clean-up could be watched, three times"; break; }
    tries=$((tries + 1))
done
if [ -d "/proc/$uninstaller" ]; then
    script=$(ls "$TMPDIR"/*/cleanup.sh)
    [ "$(stat -c '%a %U' "$(dirname "$script")")" = "700 root" ] || fail "clean-up folder $(stat -c '%a %U' "$(dirname "$script")")"
    sleep 1.5
    [ -f "$inst/tarvo" ] || fail "the clean-up did not wait for the uninstaller"
    kill -CONT $uninstaller
fi
wait $uninstaller || fail "uninstall (silent): exit status $?"
cd "$work" || exit 1
# Everything the installer and the agent put there goes; the user's files
# stay, and so do the folders that hold them.
left() { (cd "$inst" && find . -mindepth 1 | sort | tr '\n' ' '); }
kept="./data ./data/otherapp ./data/otherapp/important.db ./notes.log "
i=0
while [ "$(left)" != "$kept" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
[ "$(left)" = "$kept" ] || fail "silent: the install folder holds $(left)"
[ "$(cat "$inst/notes.log")" = "a user's notes" ] || fail "silent: the user's file changed"
[ "$(cat "$inst/data/otherapp/important.db")" = "another program's data" ] || fail "silent: the file from before changed"
check_removed "silent"
[ -e "$TARVO_APPDATA_DIR/qzv-qhy" ] && fail "silent: the application data stayed"

# Once the user's file is gone the whole tree goes, even with a "tools"
# folder beside the installation (only a developer build keeps its tree).
rm -r "$inst/notes.log" "$inst/data/otherapp"
install_product
mkdir -p "$(dirname "$inst")/tools"
(cd "$inst" && ./tarvo -uninstall -silent > "$work/tools.out" 2>&1) || fail "uninstall beside tools: exit status $?"
gone_within "$inst" 5 || fail "tools: the install folder stayed: $(ls -A "$inst")"
[ -d "$(dirname "$inst")/tools" ] || fail "tools: the folder beside the installation went"

# A second uninstall finds no recorded installation: it says so, removes
# what an installation leaves in the system (a unit, the udev rule, the menu
# and autostart entries) and leaves every folder as it is.
mkdir -p "$work/again" "$TARVO_APPLICATIONS_DIR/Tavex/UPS Halyard"
cp "$setup" "$work/again/tarvo"
(cd "$work/again" && ./tarvo -service install > /dev/null) || fail "second uninstall: no unit to leave"
: > "$TARVO_APPLICATIONS_DIR/Tavex/UPS Halyard/Open Tavex UPS Halyard.desktop"
: > "$TARVO_AUTOSTART_DIR/Tavex Systray Launcher.desktop"
: > "$TARVO_UDEV_RULES_DIR/ups_usb.rules"
before=$(snapshot "$work/again")
(cd "$work/again" && ./tarvo -uninstall -silent > "$work/again.out" 2>&1) || fail "second uninstall: exit status $?: $(cat "$work/again.out")"
grep -q "No installation is recorded" "$work/again.out" || fail "second uninstall: $(cat "$work/again.out")"
[ -e "$TARVO_UNIT_DIR/qzv-qhy.service" ] && fail "second uninstall: unit left"
[ -e "$TARVO_UDEV_RULES_DIR/ups_usb.rules" ] && fail "second uninstall: udev rule left"
[ -e "$TARVO_APPLICATIONS_DIR/Tavex/UPS Halyard" ] && fail "second uninstall: menu entries left"
[ -e "$TARVO_AUTOSTART_DIR/Tavex Systray Launcher.desktop" ] && fail "second uninstall: autostart entry left"
sleep 1
[ "$(snapshot "$work/again")" = "$before" ] || fail "second uninstall: the folder changed: $(snapshot "$work/again")"
[ -z "$(ls -A "$TMPDIR")" ] || fail "second uninstall: a clean-up was started: $(ls -A "$TMPDIR")"

[ $failures -eq 0 ] && echo "uninstaller: all checks passed"
exit $failures
