#!/bin/sh
# The installer's wizard on GTK under a virtual display with a window
# manager, clicked through every step to a real installation into a test
# folder (every system folder a seam, the stand-in service manager held
# at the copy and at the service start so that those steps stay on the
# screen), a screenshot per step; then a refused folder shows the error
# step and its Close button ends the wizard; last the uninstaller's wizard,
# its close box and its question about the data, through to the clean-up.
#   installer_wizard_test.sh <tarvo with its package> <repository root> <screenshot folder>
set -u
for tool in openbox import convert xwininfo; do
    command -v $tool >/dev/null 2>&1 || { echo "installer wizard: skipped, $tool is not installed"; exit 0; }
done
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/installer_common.sh"
start_virtual_display || { echo "installer wizard: skipped"; exit 0; }
mkdir -p "$3"
shots=$(cd "$3" && pwd)
rm -f "$shots"/wizard_*.png
export NO_AT_BRIDGE=1
openbox > /dev/null 2>&1 &
wm=$!
wizard=
trap 'kill $wizard $wm $display_server 2>/dev/null; stop_supervisors' EXIT
export HELD_SYSTEMCTL_DIR="$work/hold"
export TARVO_SYSTEMCTL="$top/tests/process/held_systemctl.sh"
mkdir -p "$HELD_SYSTEMCTL_DIR"
log="$work/download/install.log"
title="Tavex UPS Halyard Installer"
# The colour under one pixel of a screenshot, as RRGGBB.
pixel() { convert "$1" -crop "1x1+$2+$3" -format '%[hex:p{0,0}]' info: | cut -c1-6; }

# The first visible window named by the pattern $1, within 60 s. Asked
# again and again: one search gives up when a window it looks at goes away
# meanwhile, as the other programs' windows do.
visible_window() {
    i=0
    while [ $i -lt 300 ]; do
        found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
        [ -n "$found" ] && { echo "$found"; return 0; }
        sleep 0.2
        i=$((i + 1))
    done
    return 1
}

# Starts the wizard, program $2 with the arguments after it, in folder $1,
# and waits for its dialog.
open_wizard() {
    (cd "$1" && shift && TARVO_UI_LOG="$work/ui.log" exec "$@" > "$work/wizard.out" 2>&1) &
    wizard=$!
    visible_window "$title" > /dev/null || {
        fail "no wizard window: $(tail -5 "$work/wizard.out")"
        exit 1
    }
}

# The dialog is 500 x 380 with its client area at 100, 100 (its
# placement), below the window manager's title bar, whatever it shows.
check_geometry() {
    geometry=$(xwininfo -name "$title" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
        /Width/ {w=$NF} /Height/ {h=$NF} END {print x, y, w, h}')
    [ "$geometry" = "100 100 500 380" ] || fail "at step $1 the dialog's client area is at/of $geometry, not 100 100 500 380"
}

# True once the wizard has ended, within $1 seconds.
ended() {
    i=0
    while kill -0 $wizard 2>/dev/null && [ $i -lt $(($1 * 10)) ]; do sleep 0.1; i=$((i + 1)); done
    ! kill -0 $wizard 2>/dev/null
}

# Waits for the message box titled $1; answer_no then answers it with No.
box_shown() {
    box=$(visible_window "$1")
    [ -n "$box" ] || fail "no message box '$1'"
}
answer_no() { [ -n "$box" ] && xdotool windowactivate --sync "$box" key alt+n; }

# Clicks the dialog at x, y of its client area.
click() { xdotool mousemove $((100 + $1)) $((100 + $2)) click 1; }
next_button() { click 430 357; }

# Waits until the log names step $1 for the $2-th time (the first by default).
reach() {
    i=0
    while [ "$(grep -c "Step '$1'" "$log" 2>/dev/null)" -lt "${2:-1}" ] && [ $i -lt 600 ]; do
        sleep 0.1
        i=$((i + 1))
    done
    [ $i -lt 600 ] || fail "the wizard did not reach step '$1'"
}

# The dialog and its title bar, drawn, with the pointer out of the way, as
# <screenshot folder>/wizard_<n>_$1.png, also kept in $screen.
# With a second argument, a message box over it: a larger part of the screen.
shots_taken=0
shot() {
    xdotool mousemove 1000 800
    sleep 1
    shots_taken=$((shots_taken + 1))
    screen="$shots/wizard_${shots_taken}_$1.png"
    import -window root -crop "${2:-520x420+90+70}" +repage "$screen"
    case "$1" in *done) ;; *) check_geometry "$1" ;; esac
}

# Waits for the stand-in service manager to be held before command $1.
held() { wait_for_file "$HELD_SYSTEMCTL_DIR/$1.held" || fail "the service manager was never asked to $1"; }
wait_for_file() {
    i=0
    while [ ! -e "$1" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
    [ -e "$1" ]
}

: > "$HELD_SYSTEMCTL_DIR/enable.hold"
: > "$HELD_SYSTEMCTL_DIR/start.hold"
open_wizard "$work/download" "$setup" -install -path "$inst"

# Welcome: the artwork (background rules, the lit cursor, the buttons).
reach intro
shot intro
# Pixels of the screenshot: the dialog's client area starts at 10, 30.
[ "$(pixel "$screen" 100 105)" = 007BC1 ] || fail "the welcome cursor is not lit: $(pixel "$screen" 100 105)"
[ "$(pixel "$screen" 100 125)" != 007BC1 ] || fail "the licence cursor is lit"
[ "$(pixel "$screen" 121 300)" = 007BC1 ] || fail "no vertical rule of the background: $(pixel "$screen" 121 300)"
[ "$(pixel "$screen" 300 91)" = 007BC1 ] || fail "no horizontal rule of the background: $(pixel "$screen" 300 91)"
[ "$(pixel "$screen" 390 380)" != 007BC1 ] || fail "the Next button is lit without the pointer"
xdotool mousemove 530 457
i=0
while import -window root -crop 520x420+90+70 +repage "$work/hover.png" &&
    [ "$(pixel "$work/hover.png" 390 380)" != 007BC1 ] && [ $i -lt 120 ]; do
    sleep 0.5
    i=$((i + 1))
done
[ $i -lt 120 ] || fail "the Next button does not light under the pointer: $(pixel "$work/hover.png" 390 380)"
next_button

# The licence, back to the welcome and forward again.
reach license
shot license
click 180 357
reach intro 2
next_button
reach license 2

# Accept twice: one installation. The second click comes while the first
# one's installation is held where it asks for the service manager (to stop
# an earlier service), before it leaves the licence step, whatever the
# speed of the machine; then held at the service's registration after the copy.
: > "$HELD_SYSTEMCTL_DIR/is-system-running.hold"
next_button
held is-system-running
next_button
wait_for "$log" 10 "'install' ignored: 'install' is running" || fail "the second Accept was not ignored"
rm "$HELD_SYSTEMCTL_DIR/is-system-running.hold"
held enable
reach install
shot install
rm "$HELD_SYSTEMCTL_DIR/enable.hold"

reach launch
shot launch
next_button
held start
reach finalize
shot finalize
rm "$HELD_SYSTEMCTL_DIR/start.hold"

ended 30
wait $wizard || fail "the wizard ended with status $?"
reach done
shot done
xdotool search --onlyvisible --name "$title" > /dev/null 2>&1 && fail "the dialog is still open after done"

# What the installation made, through every seam.
cmp -s "$setup" "$inst/tarvo" || fail "the installed executable differs from the download"
[ "$(stat -c %a "$inst/tarvo" 2>/dev/null)" = 755 ] || fail "tarvo mode $(stat -c %a "$inst/tarvo" 2>&1)"
[ "$(cat "$records.state" 2>/dev/null)" = active ] || fail "the service is not active"
[ -f "$records.enabled" ] || fail "the service is not enabled"
grep -q 'ExecStart=.*/tarvo" "-service" "run"' "$TARVO_UNIT_DIR/qzv-qhy.service" 2>/dev/null || fail "no unit"
grep -q 'GROUP="tarvo"' "$TARVO_UDEV_RULES_DIR/ups_usb.rules" 2>/dev/null || fail "udev rule not installed"
values_of "local_machine/SOFTWARE/Tavex/UPS Halyard" | grep -qxF "InstallPath=$inst" || fail "InstallPath"
[ -f "$TARVO_APPLICATIONS_DIR/Tavex/UPS Halyard/Open Tavex UPS Halyard.desktop" ] || fail "no Open entry"
[ -f "$TARVO_AUTOSTART_DIR/Tavex Systray Launcher.desktop" ] || fail "no autostart entry"
in_order "$log" "Run GUI mode" "Step 'intro'" "Step 'license'" "Step 'install'" "Extract files to" "Service installed" \
    "Product configuration done" "Step 'launch'" "Step 'finalize'" "skipped: no invoking user" "Service launched: true" \
    "Step 'done'" || fail "install.log order"

# The pids of the systrays that run executable $1.
systray_pids() {
    for dir in /proc/[0-9]*; do
        [ "$(readlink "$dir/exe" 2>/dev/null)" = "$1" ] && tr '\0' '\n' < "$dir/cmdline" 2>/dev/null | grep -qx -- -systray &&
            basename "$dir"
    done
}

# An update over the running installation, closed at each step in turn (its
# close box, then Yes): no signal file is left in the install folder, and
# the service and the user's systray run afterwards, whether the update got
# as far as the new copy or not. The service manager is held where the step would
# move on by itself, and let go once the close is confirmed: the wizard
# ends when the action it cut short has ended.
answer_yes() { [ -n "$box" ] && xdotool windowactivate --sync "$box" key alt+y; }
mv "$log" "$work/install_1.log"
# The systray runs as a user, as a desktop session starts it.
mkdir -p "$work/user_home"
chown 65534:65534 "$work/user_home"
for step in intro license install launch finalize; do
    if [ -z "$(systray_pids "$inst/tarvo")" ]; then
        (cd "$inst" && HOME="$work/user_home" exec setpriv --reuid=65534 --regid=65534 --clear-groups ./tarvo -systray -console \
            > "$work/systray_$step.out" 2>&1) &
        wait_for "$work/systray_$step.out" 40 "Start status monitoring" || fail "closed at $step: no systray before"
    fi
    [ "$(cat "$records.state" 2>/dev/null)" = active ] || fail "closed at $step: the service was not running before"
    case $step in
        install) : > "$HELD_SYSTEMCTL_DIR/enable.hold" ;;
        finalize) : > "$HELD_SYSTEMCTL_DIR/start.hold" ;;
    esac
    rm -f "$HELD_SYSTEMCTL_DIR"/*.held
    open_wizard "$work/download" "$setup" -install -path "$inst"
    reach intro
    [ $step = intro ] || { next_button; reach license; }
    case $step in install | launch | finalize) next_button ;; esac
    case $step in
        install) held enable; reach install ;;
        launch) reach launch ;;
        # Finish is taken once the installation's thread has ended.
        finalize)
            reach launch
            i=0
            until grep -q "Step 'finalize'" "$log" || [ $i -ge 120 ]; do next_button; sleep 0.5; i=$((i + 1)); done
            held start
            reach finalize ;;
    esac
    click 490 -10
    box_shown "Exit Installer..."
    answer_yes
    rm -f "$HELD_SYSTEMCTL_DIR"/*.hold
    ended 60 || fail "closed at $step: the wizard did not end"
    wait $wizard
    for signal in updated restart_systray.sh stop_display stop_systray; do
        [ -e "$inst/$signal" ] && fail "closed at $step: $signal left"
    done
    [ "$(cat "$records.state" 2>/dev/null)" = active ] || fail "closed at $step: the service is not running: $(tail -3 "$log")"
    i=0
    while [ -z "$(systray_pids "$inst/tarvo")" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
    [ -n "$(systray_pids "$inst/tarvo")" ] || fail "closed at $step: no systray runs: $(tail -3 "$log")"
    for pid in $(systray_pids "$inst/tarvo"); do
        [ "$(stat -c %u "/proc/$pid")" = 65534 ] || fail "closed at $step: a systray runs as uid $(stat -c %u "/proc/$pid")"
    done
    mv "$log" "$work/install_closed_$step.log"
done
kill $(systray_pids "$inst/tarvo") 2>/dev/null

# Signal files older than a desktop program are not meant for it: with such
# files planted (as a crashed installer would leave them), -open and
# -systray keep running past the moment they would act on them.
printf '#!/bin/sh\nexit 0\n' > "$inst/restart_systray.sh"
chmod 755 "$inst/restart_systray.sh"
for signal in stop_display stop_systray updated; do : > "$inst/$signal"; done
touch -d '-1 minute' "$inst/restart_systray.sh" "$inst/stop_display" "$inst/stop_systray" "$inst/updated"
(cd "$inst" && exec ./tarvo -systray -console > "$work/stale_systray.out" 2>&1) &
systray=$!
# The window runs as a user, who cannot remove root's stop_display.
mkdir -p "$work/user_home"
chown 65534:65534 "$work/user_home"
(cd "$inst" && HOME="$work/user_home" exec setpriv --reuid=65534 --regid=65534 --clear-groups ./tarvo -open \
    > "$work/stale_open.out" 2>&1) &
display=$!
visible_window '^Tavex UPS Halyard$' > /dev/null || fail "-open shows no window: $(cat "$work/stale_open.out")"
wait_for "$work/stale_systray.out" 40 "Start status monitoring" || fail "the systray did not start watching"
# The systray watches its files from the tick after the status thread's start.
sleep 3
kill -0 $display 2>/dev/null || fail "-open closed on an old stop_display"
kill -0 $systray 2>/dev/null || fail "-systray ended on an old signal file: $(cat "$work/stale_systray.out")"
kill $systray $display 2>/dev/null
wait $systray $display 2>/dev/null
rm -f "$inst/restart_systray.sh" "$inst/stop_display" "$inst/stop_systray" "$inst/updated"

# A folder others can write to: the installation stops at the error step.
mkdir -m 777 "$work/shared"
open_wizard "$work/download" "$setup" -install -path "$work/shared/inst"
reach intro
next_button
reach license
next_button
reach error
shot error
grep -q "Install folder refused" "$log" || fail "the refusal is not logged"
next_button
ended 60 || fail "Close did not end the wizard"
wait $wizard
[ $? -eq 1 ] || fail "the wizard that stopped at the error step did not end with status 1"
[ -e "$work/shared/inst/tarvo" ] && fail "something was installed into the refused folder"

# The uninstaller's wizard in the install folder: its close box asks whether
# to cancel (No stays), Uninstall (held at the service's stop), the question
# about the data (No keeps it), Finish; the folder goes once it has ended.
log="$inst/install.log"
: > "$HELD_SYSTEMCTL_DIR/stop.hold"
open_wizard "$inst" "$inst/tarvo" -uninstall
reach intro
shot uninstall_intro
click 490 -10
box_shown "Exit Installer..."
shot cancel_question 700x560+0+0
answer_no
sleep 0.5
kill -0 $wizard 2>/dev/null || fail "No to the cancel question ended the wizard"
grep -q "^messageBox 'Exit Installer...' '.*' -> NO" "$work/ui.log" || fail "the close box did not ask to cancel"
click 430 357
held stop
reach uninstall
shot uninstall
rm "$HELD_SYSTEMCTL_DIR/stop.hold"
box_shown "Removing users files"
shot remove_data_question 700x560+0+0
answer_no
reach finalize
shot uninstall_finalize
click 430 357
ended 60 || fail "Finish did not end the uninstaller"
wait $wizard || fail "the uninstaller ended with status $?"
shot uninstall_done
i=0
while [ -e "$inst/tarvo" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
[ -e "$inst/tarvo" ] && fail "the clean-up left the executable"
[ -f "$inst/data/config.json" ] || fail "No to the data question did not keep data/"
[ -e "$TARVO_UNIT_DIR/qzv-qhy.service" ] && fail "the unit is left"
[ -e "$TARVO_AUTOSTART_DIR/Tavex Systray Launcher.desktop" ] && fail "the autostart entry is left"
[ -e "$TARVO_APPLICATIONS_DIR/Tavex/UPS Halyard" ] && fail "the menu entries are left"
[ -z "$(values_of "local_machine/SOFTWARE/Tavex/UPS Halyard")" ] || fail "the install path is left in the registry"

[ $failures -eq 0 ] && echo "installer wizard: all checks passed"
exit $failures
