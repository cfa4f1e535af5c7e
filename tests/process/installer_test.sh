#!/bin/sh
# The silent installer from a user's download folder, every system folder a
# seam in a test folder: the file started installed though the user swaps
# it, files and modes, the unit, the registry, the desktop entries,
# the log; an update over the running service run by the installed copy
# itself; a folder others can write to refused; ten failed copies, after
# which the service that ran before runs again.
#   installer_test.sh <tarvo with its package> <repository root>
set -u
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/installer_common.sh"

# Started from a folder of the user who downloaded it, who swaps the file
# while the installer is at work: what is installed is the file started.
cd "$work/download" || exit 1
chown 65534 "$work/download"
cp "$setup" "$work/started"
printf '#!/bin/sh\necho run > %s/swapped_run\n' "$work" > "$work/download/swapped"
chown 65534 "$work/download/swapped"
"$setup" -install -silent -path "$inst" > "$work/install.out" 2>&1 &
installer=$!
wait_until 30 "[ -e '$inst/restart_systray.sh' ]" || fail "the installer never wrote its restart script"
setpriv --reuid=65534 --regid=65534 --clear-groups mv "$work/download/swapped" "$setup" || fail "the user could not swap the file"
wait $installer || fail "install: exit status $?"
cmp -s "$work/started" "$inst/tarvo" || fail "the installed executable is not the one started"
cmp -s "$top/package/bin/action.sh" "$inst/bin/action.sh" || fail "the unpacked action script is not the package's"
rm -f "$setup"
cp "$work/started" "$setup"
log="$work/download/install.log"

# Files and modes: root's alone, programs runnable, nothing writable by others.
for file in tarvo bin/action.sh; do
    [ "$(stat -c %a "$inst/$file" 2>/dev/null)" = 755 ] || fail "$file mode $(stat -c %a "$inst/$file" 2>&1)"
done
[ "$(stat -c %a "$TARVO_UDEV_RULES_DIR/ups_usb.rules" 2>/dev/null)" = 644 ] || fail "ups_usb.rules not installed 0644"
cmp -s "$setup" "$inst/tarvo" || fail "the installed executable differs from the download"
[ -z "$(find "$work/opt" "$TARVO_APPLICATIONS_DIR" "$TARVO_AUTOSTART_DIR" \( -perm /022 -o ! -user root \))" ] ||
    fail "writable by others: $(find "$work/opt" \( -perm /022 -o ! -user root \))"
grep -q 'GROUP="tarvo"' "$TARVO_UDEV_RULES_DIR/ups_usb.rules" || fail "udev rule not installed"
[ -e "$inst/bin/ups_usb.rules" ] && fail "the udev rule was written into the install folder"
for signal in updated restart_systray.sh stop_display stop_systray; do
    [ -e "$inst/$signal" ] && fail "signal file $signal left after launch"
done

# The unit: the manager's own check, the quoted command, and it runs.
unit="$TARVO_UNIT_DIR/qzv-qhy.service"
systemd-analyze verify "$unit" > "$work/verify.out" 2>&1 || fail "systemd-analyze verify: $(cat "$work/verify.out")"
grep -qx 'Restart=on-failure' "$unit" || fail "the installed unit never restarts a failed agent"
unit_exposure_within "$unit" 6.5 || fail "the installed unit's exposure is '$exposure'"
grep -qxF 'ExecStart="'"$(printf '%s' "$inst" | sed 's/%/%%/g')"'/tarvo" "-service" "run"' "$unit" ||
    fail "ExecStart: $(grep ExecStart "$unit")"
[ "$(cat "$records.state" 2>/dev/null)" = active ] || fail "service not active after install"

# Registry values.
values_of "local_machine/SOFTWARE/Tavex/UPS Halyard" | grep -qxF "InstallPath=$inst" || fail "InstallPath"
uninstall_values=$(values_of "local_machine/SOFTWARE/Microsoft/Windows/CurrentVersion/Uninstall/Tavex UPS Halyard")
for line in "DisplayName=Tavex UPS Halyard v3.00" "DisplayVersion=v3.00.1010" "Publisher=Tavex" \
    "DisplayIcon=$inst/tarvo" "UninstallString=\"$inst/tarvo\" -uninstall"; do
    printf '%s\n' "$uninstall_values" | grep -qxF "$line" || fail "uninstall record lacks $line"
done
values_of "local_machine/SOFTWARE/Microsoft/Windows/CurrentVersion/Run" |
    grep -qxF "Tavex Systray Launcher=\"$inst/tarvo\" -systray" || fail "run-at-logon value"
values_of "classes_root/Applications/tarvo" | grep -qxF "IsHostApp=" || fail "IsHostApp"

# Desktop entries: each argument quoted, "$" escaped twice over, "%" doubled.
exec_path=$(printf '%s' "$inst/tarvo" | sed 's/\$/\\\\$/g; s/%/%%/g')
menu="$TARVO_APPLICATIONS_DIR/Tavex/UPS Halyard"
grep -qxF "Exec=\"$exec_path\" \"-open\"" "$menu/Open Tavex UPS Halyard.desktop" || fail "Open entry: $(grep Exec "$menu"/Open*)"
grep -qxF "Exec=pkexec \"$exec_path\" \"-service\" \"start\"" "$menu/Start Tavex UPS Halyard.desktop" || fail "Start entry"
grep -qxF "Exec=pkexec \"$exec_path\" \"-service\" \"stop\"" "$menu/Stop Tavex UPS Halyard.desktop" || fail "Stop entry"
grep -qxF "Exec=\"$exec_path\" \"-systray\"" "$TARVO_AUTOSTART_DIR/Tavex Systray Launcher.desktop" || fail "autostart entry"
# Each names the product's icon in the icon theme, which has it at every size.
for entry in "$menu"/*.desktop "$TARVO_AUTOSTART_DIR/Tavex Systray Launcher.desktop"; do
    grep -qxF "Icon=qzv-qhy" "$entry" || fail "$(basename "$entry"): $(grep Icon "$entry")"
done
cmp -s "$top/package/scripts/config/res/qzv.png" "$TARVO_ICONS_DIR/hicolor/32x32/apps/qzv-qhy.png" || fail "no 32 px icon in the theme"
cmp -s "$top/package/scripts/config/res/qzv.svg" "$TARVO_ICONS_DIR/hicolor/scalable/apps/qzv-qhy.svg" || fail "no scalable icon in the theme"
[ -e "$inst/icon.png" ] && fail "an icon in the install folder"

# The log holds every step in order; without a user the desktop programs wait.
in_order "$log" "Step 'intro'" "Step 'license'" "Create systray restarting" "Step 'install'" "Extract files to" \
    "Install service" "Service installed" "Install USB drivers" "Create shortcuts" "Create uninstaller shortcut" \
    "Product configuration done" "Step 'launch'" "Step 'finalize'" "Remove temporary 'signal' files" \
    "skipped: no invoking user" "Service launched: true" "Step 'done'" || fail "install.log order"

# An update run by the installed copy itself while the service and another
# copy run: both end, this process survives, the file is replaced by a new
# one, and the systray starts as the invoking user, never as root.
main=$(cat "$records.main")
(sleep 30 < /dev/null > /dev/null 2>&1) | "$inst/tarvo" -open > /dev/null 2>&1 &
holder=$!
old_inode=$(stat -c %i "$inst/tarvo")
cd "$inst" || exit 1
"$top/tests/process/watch_uid.py" "$inst/tarvo" -systray 60 > "$work/systray.uid" &
watcher=$!
SUDO_UID=65534 DISPLAY=:99 "$inst/tarvo" -install -silent -path "$inst" > "$work/update.out" 2>&1 &
updater=$!
wait $updater || fail "update: exit status $?"
wait $watcher
systray_uid=$(cat "$work/systray.uid")
kill -0 $holder 2>/dev/null && fail "the other copy of the installed executable still runs"
kill -0 "$main" 2>/dev/null && fail "the old service process still runs"
[ "$(stat -c %i "$inst/tarvo")" != "$old_inode" ] || fail "the executable was written in place"
[ "$systray_uid" = 65534 ] || fail "the systray ran as uid '${systray_uid:-none}'"
[ "$(cat "$records.state")" = active ] && [ "$(cat "$records.main")" != "$main" ] || fail "the service did not restart"
in_order "$inst/install.log" "Create systray restarting" "Extract files to" "Service installed" \
    "Launch '-systray' as user nobody" "Service launched: true" || fail "update log order"

# The pids of the systrays that run executable $1.
systray_pids() {
    for dir in /proc/[0-9]*; do
        [ "$(readlink "$dir/exe" 2>/dev/null)" = "$1" ] && tr '\0' '\n' < "$dir/cmdline" 2>/dev/null | grep -qx -- -systray &&
            basename "$dir"
    done
}

# An update while a systray watches its signal files, in a folder whose name
# holds blanks: the systray runs the restart script and ends, and the script
# starts a new systray once the new executable is there.
"$inst/tarvo" -systray -console > "$work/old_systray.out" 2>&1 &
old_systray=$!
wait_for "$work/old_systray.out" 40 "Start status monitoring" || fail "the systray never began to watch"
running=$(systray_pids "$inst/tarvo" | wc -l)
"$inst/tarvo" -install -silent -path "$inst" > "$work/update2.out" 2>&1 || fail "update beside a systray: exit status $?"
grep -q "Restart order detected" "$work/old_systray.out" || fail "the systray did not take the restart order"
kill -0 $old_systray 2>/dev/null && fail "the old systray still runs"
# Each systray that ran (this one, and the invoking user's from the update
# above) has its successor.
i=0
while [ "$(systray_pids "$inst/tarvo" | wc -l)" -lt "$running" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
[ "$(systray_pids "$inst/tarvo" | wc -l)" = "$running" ] ||
    fail "$running systrays before the update, $(systray_pids "$inst/tarvo" | wc -l) after: $(cat "$work/old_systray.out")"
systray_pids "$inst/tarvo" | grep -qx "$old_systray" && fail "the old systray is among them"

# Another program on the agent's port: the update says so.
"$inst/tarvo" -service stop > /dev/null || fail "-service stop before the taken port"
python3 -c 'import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen()
open(sys.argv[2], "w").write("listening"); time.sleep(120)' "$port" "$work/listening" &
holder=$!
wait_for "$work/listening" 10 listening || fail "no program on the port"
"$inst/tarvo" -install -silent -path "$inst" > "$work/taken.out" 2>&1 || fail "update beside a taken port: exit status $?"
grep -q "Port $port is taken by another program" "$work/taken.out" || fail "the taken port was not reported: $(cat "$work/taken.out")"
kill $holder

# Without rights the installer relaunches itself through the elevation
# helper, every argument whole: a path with a blank arrives as one. The
# helper is started, not waited for: its record appears whole when it is done.
mkdir -m 777 "$work/elevate"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" > "%s/args.new"\nmv "%s/args.new" "%s/args"\n' \
    "$work/elevate" "$work/elevate" "$work/elevate" > "$work/elevate/helper.sh"
chmod 755 "$work/elevate/helper.sh"
(cd "$work/download" && TARVO_ELEVATE_COMMAND="$work/elevate/helper.sh" \
    setpriv --reuid=65534 --regid=65534 --clear-groups "$setup" -install -silent -path "/opt/x y" > "$work/elevate.out" 2>&1)
wait_until 30 "[ -e '$work/elevate/args' ]" || fail "the elevation helper was not run: $(cat "$work/elevate.out")"
printf '%s\n' "$setup" -install -silent -path "/opt/x y" -runas | cmp -s - "$work/elevate/args" ||
    fail "the elevated relaunch received: $(cat "$work/elevate/args" 2>&1)"

# A folder that others can write to is refused before anything is written,
# and a link planted in place of the log is not followed, nor a pipe opened.
cd "$work/download" || exit 1
mkdir -p "$work/shared"
chmod 777 "$work/shared"
: > "$work/victim"
rm -f install.log
ln -s "$work/victim" install.log
"$setup" -install -silent -path "$work/shared/inst" > "$work/refused.out" 2>&1 && fail "install into a world-writable parent succeeded"
[ -e "$work/shared/inst" ] && fail "the refused folder was created"
[ -s "$work/victim" ] && fail "the log followed the planted link"
grep -q "install.log' is a link: this run is not logged there" "$work/refused.out" || fail "the planted link is not told: $(cat "$work/refused.out")"
# A pipe in place of the log blocks nothing, and is told.
rm -f install.log
mkfifo install.log
timeout 30 "$setup" -install -silent -path "$work/shared/inst" > "$work/fifo.out" 2>&1
[ $? -eq 124 ] && fail "a pipe in place of the log blocked the installer"
grep -q "install.log' is not a regular file: this run is not logged there" "$work/fifo.out" || fail "the pipe is not told: $(cat "$work/fifo.out")"
grep -q "is not root's alone" "$work/fifo.out" || fail "the installer did not go on past the pipe: $(cat "$work/fifo.out")"
rm -f install.log

# A user's link at each component of the install path in turn, pointing at
# a tree that passes every other check: refused, nothing written there and
# the unit unchanged.
unit_before=$(cat "$unit")
for depth in 1 2 3; do
    rm -rf "$work/links" "$work/target"
    mkdir -p "$work/target/a/b" "$work/target/b" "$work/target/inst" "$work/links"
    path="$work/links" component=1
    for name in a b inst; do
        if [ $component -eq $depth ]; then
            ln -s "$work/target/$name" "$path/$name"
            chown -h 65534:65534 "$path/$name"
            break
        fi
        mkdir "$path/$name"
        path="$path/$name" component=$((component + 1))
    done
    "$setup" -install -silent -path "$work/links/a/b/inst" > "$work/link.out" 2>&1 && fail "install through a link at depth $depth succeeded"
    grep -q "is a link" "$work/link.out" || fail "link at depth $depth: no reason given: $(cat "$work/link.out")"
    [ -z "$(find "$work/target" -type f)" ] || fail "link at depth $depth: written through it: $(find "$work/target" -type f)"
    [ "$(cat "$unit")" = "$unit_before" ] || fail "link at depth $depth: the unit changed"
done
# A root's link to a user's folder is refused as that folder is.
rm -rf "$work/links" "$work/target"
mkdir -p "$work/links/a" "$work/target/b"
chown 65534 "$work/target"
ln -s "$work/target/b" "$work/links/a/b"
"$setup" -install -silent -path "$work/links/a/b/inst" > "$work/link.out" 2>&1 && fail "install through a root's link to a user's folder succeeded"
grep -q "'$work/target' is not root's alone" "$work/link.out" || fail "root's link to a user's folder: $(cat "$work/link.out")"
[ -z "$(find "$work/target" -type f)" ] || fail "root's link to a user's folder: written through it"
# A root's link in a path that only root can change is followed; the folder
# is installed as it is named, with a name that the unit must keep whole
# (a blank at its end, letters beyond ASCII). That installation replaces the
# recorded one, whose programs end with it.
rm -rf "$work/links" "$work/target"
mkdir -p "$work/links/a" "$work/target/b"
ln -s "$work/target/b" "$work/links/a/b"
named="$work/links/a/b/ünïcødé 漢字 "
"$inst/tarvo" -systray > /dev/null 2>&1 &
replaced=$!
"$setup" -install -silent -path "$named" > "$work/nolink.out" 2>&1 || fail "install through a root's link: exit status $?"
systemd-analyze verify "$unit" > "$work/verify.out" 2>&1 || fail "odd name: systemd-analyze verify: $(cat "$work/verify.out")"
unit_names_folder "$unit" "$named" || fail "odd name: the unit names $(grep -E 'ExecStart|WorkingDirectory' "$unit")"
cmp -s "$setup" "$work/target/b/ünïcødé 漢字 /tarvo" || fail "odd name: not installed into the folder named"
kill -0 $replaced 2>/dev/null && fail "the replaced installation's systray still runs"

# Folder names the service manager cannot run a program from are refused
# with their reason and a non-zero exit, before anything is made; a
# backslash is never taken for a slash.
for name in "it's" 'back\slash' 'quo"ted' "$(printf 'tab\tbed')" "$(printf 'new\nline')"; do
    "$setup" -install -silent -path "$work/named/$name" > "$work/named.out" 2>&1 && fail "install into '$name' succeeded"
    grep -q "holds a quote, an apostrophe, a backslash or a control character" "$work/named.out" || fail "'$name': $(cat "$work/named.out")"
    [ -e "$work/named" ] && fail "'$name': a folder was made"
done

# Ten failed copies end the installation with false before the service.
mkdir -p "$work/blocked/tarvo/in-the-way"
"$setup" -install -silent -path "$work/blocked" > "$work/blocked.out" 2>&1 && fail "install over a blocked executable succeeded"
[ "$(grep -c 'failed (attempt' install.log)" = 10 ] || fail "copy attempts: $(grep -c 'failed (attempt' install.log)"
grep -q "Unable to copy .* after 10 attempts" install.log || fail "no final copy error"
grep -q "Step 'error'" install.log || fail "no error step"
[ "$(grep -c 'Install service' install.log)" = 0 ] || fail "the service was installed after the failed copy"
# What that installation stopped (the recorded installation's service) runs again.
grep -q "what ran before runs again" "$work/blocked.out" || fail "the failed installation does not say it restarts the service"
[ "$(cat "$records.state")" = active ] || fail "the service that ran before the failed installation is not running again"

[ $failures -eq 0 ] && echo "installer: all checks passed"
exit $failures
