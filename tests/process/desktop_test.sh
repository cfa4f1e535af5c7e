#!/bin/sh
# Widget on GTK under a virtual display with a tray (trayer) and a
# notification daemon (dunst) on a session bus of its own: drawn text and
# images checked by pixels, the systray's icon embedded and clicked, its
# balloon captured on D-Bus, its menu shown, a window shown from another
# thread. Screenshots go to <screenshot folder>.
#   desktop_test.sh <bare tarvo> <repository root> <screenshot folder>
set -u
for tool in Xvfb trayer dunst xdotool dbus-run-session dbus-monitor import convert; do
    command -v $tool >/dev/null 2>&1 || { echo "desktop test skipped: $tool is not installed"; exit 0; }
done
[ -e /usr/lib/x86_64-linux-gnu/libgtk-3.so.0 ] || [ -n "$(ldconfig -p | grep libgtk-3.so.0)" ] ||
    { echo "desktop test skipped: no GTK 3"; exit 0; }
if [ -z "${DBUS_TEST_SESSION:-}" ]; then
    # The bus daemon's own chatter stays out of the test's output.
    DBUS_TEST_SESSION=1 exec dbus-run-session -- "$0" "$@" 2>/dev/null
fi

. "$(dirname "$0")/common.sh"
mkdir -p "$3"
shots=$(cd "$3" && pwd)
export NO_AT_BRIDGE=1
pids=
trap 'for pid in $pids; do kill "$pid" 2>/dev/null; done; cleanup' EXIT
# The colour under one pixel of a screenshot, as RRGGBB.
pixel() { convert "$1" -crop "1x1+$2+$3" -format '%[hex:p{0,0}]' info: | cut -c1-6; }

cp "$exe" "$work/tarvo"
cp -R "$top/package/." "$work/"
cp "$top/tests/process/desktop/scenario.js" "$work/scripts/startup.js"
cd "$work"

Xvfb -displayfd 3 -screen 0 800x600x24 3>display.txt >/dev/null 2>&1 &
pids="$pids $!"
wait_for display.txt 10 '[0-9]' || { echo "desktop test skipped: Xvfb does not start"; exit 0; }
export DISPLAY=":$(cat display.txt)"
trayer --edge bottom --align right --widthtype pixel --width 64 --heighttype pixel --height 32 --transparent false \
    --tint 0x808080 >/dev/null 2>&1 &
pids="$pids $!"
dunst >/dev/null 2>&1 &
pids="$pids $!"
dbus-monitor "interface='org.freedesktop.Notifications',member='Notify'" > notify.txt 2>&1 &
pids="$pids $!"
sleep 1

TARVO_UI_LOG="$work/ui.log" ./tarvo > tarvo.out 2>&1 &
tarvo=$!
pids="$pids $tarvo"
wait_for scenario.log 10 '^init true' || { fail "Widget.init under the virtual display: $(cat scenario.log tarvo.out 2>/dev/null)"; exit 1; }
wait_for shown 10 1 || fail "Widget.show from a pool thread while the loop waits"
sleep 1
import -window root window.png
cp window.png "$shots/window.png"

# Right-aligned "BRI" text of a component 100 wide ends at x = 98 at most, in its colour.
edge=$(convert window.png -crop 100x40+0+0 +repage -fuzz 15% -trim -format '%[fx:page.x+w-1]' info:)
[ "$edge" -le 98 ] && [ "$edge" -ge 90 ] || fail "right-aligned text ends at $edge"
convert window.png -crop 100x40+0+0 +repage -format %c histogram:info: | grep -qi '#007BC1' ||
    fail "no pixel of the text colour 007BC1"
centre=$(convert window.png -crop 100x40+0+50 +repage -fuzz 15% -trim -format '%[fx:page.x+w/2]' info:)
[ "${centre%.*}" -ge 47 ] && [ "${centre%.*}" -le 53 ] || fail "centred text sits on $centre, not 50"
[ "$(pixel window.png 140 32)" = "2EA043" ] || fail "the image's third battery cell: $(pixel window.png 140 32)"
# Wrapped text of a component 90 wide: two words to a line (one line would
# run past the edge and end at 17), none cut off.
wrapped=$(convert window.png -crop 100x80+200+0 +repage -fuzz 15% -trim -format '%[fx:page.x+w] %[fx:page.y+h]' info:)
[ "${wrapped% *}" -lt 85 ] && [ "${wrapped#* }" -ge 25 ] || fail "wrapped text ends at (right, bottom) $wrapped"

: > step_mains
wait_for scenario.log 10 'state mains status_acpresent' || fail "the mains state"
sleep 1
: > step_battery
wait_for scenario.log 10 'state battery status_onbat-060' || fail "the on-battery state"
wait_for notify.txt 10 'On battery' || fail "no balloon with the on-battery text on D-Bus"
sleep 1
import -window root tray.png
cp tray.png "$shots/tray_and_balloon.png"
convert tray.png -gravity southeast -crop 64x32+0+0 +repage "$shots/tray.png"
grep -q "tray add" ui.log || fail "the tray icon was not added"

# The icon sits in the tray at the bottom right: a click opens the window role.
xdotool mousemove 784 584 click 1
wait_for scenario.log 10 'open -open' || fail "a click on the tray icon did not start -open"
xdotool mousemove 784 584 click 3
sleep 1
import -window root menu.png
cp menu.png "$shots/menu.png"
wait_for ui.log 5 'menuItem .* id=3' || fail "the menu's items"
xdotool key Escape
wait_for ui.log 5 'popupMenu .* -> none' || fail "the menu did not close"
grep -c '^menuItem' ui.log | grep -q '^4$' || fail "the menu has $(grep -c '^menuItem' ui.log) items, not 4"

: > stop_systray
wait_for scenario.log 10 '^end' || fail "the stop file did not end the systray"

# The systray process against the real agent and the simulated UPS.
if [ -f "$top/package/scripts/libs/http_client.js" ]; then
    port=$(free_port)
    mkdir -p run/data run/udev
    cp "$exe" run/tarvo
    cp -R "$top/package/." run/
    printf '{"httpServers": {"http": {"port": %s}}}\n' "$port" > run/data/config.json
    : > sim_control
    (cd run && TARVO_USB_BACKEND=sim TARVO_USB_SIM_FIXTURE="$work/run/bin/sim_ups.txt" TARVO_USB_SIM_CONTROL="$work/sim_control" \
        TARVO_UDEV_RULES_DIR="$work/run/udev" TARVO_POWER_COMMAND=/bin/true exec ./tarvo -start > "$work/agent.out" 2>&1) &
    pids="$pids $!"
    wait_for run/data/status.json 15 '"UPS.PowerSummary.PresentStatus.ACPresent": 1' || fail "the agent has no simulated UPS"
    (cd run && TARVO_UI_LOG="$work/systray_ui.log" exec ./tarvo -systray -console > "$work/systray.out" 2>&1) &
    pids="$pids $!"
    # The systray asks first 20 s after its start.
    wait_for systray.out 40 "Set systray status: 'scripts/config/systray/status_acpresent-" ||
        fail "-systray does not show the mains icon: $(tail -5 systray.out)"
    echo 'mains off' >> sim_control
    wait_for systray.out 30 "Set systray status: 'scripts/config/systray/status_onbat-" || fail "-systray does not show the on-battery icon"
    wait_for notify.txt 10 "$(grep -o '"/Status/RunningStatusOnBattery": "[^"]*"' run/scripts/config/i18n/en.json | cut -d'"' -f4)" ||
        fail "no on-battery balloon from -systray on D-Bus"
    sleep 1
    import -window root systray.png
    cp systray.png "$shots/systray_on_battery.png"
    xdotool mousemove 784 584 click 1
    wait_for systray.out 10 "Open display: '.*' -open" || fail "a click on the systray's icon does not start -open"
    # The cable pulled: the last values read stand in the state, but the
    # unit is out of reach and the tray says so.
    lost=$(grep -o '"/Alarm/System.CommunicationLost/1": "[^"]*"' run/scripts/config/i18n/en.json | cut -d'"' -f4)
    echo unplug >> sim_control
    wait_for systray.out 10 "Set systray status: 'scripts/config/systray/alarm_unknown-[bw].png' / '$lost'" ||
        fail "-systray does not show the communication-lost icon and tip within 10 s of the unplug"
    : > run/stop_systray
    wait_for systray.out 10 'Close...' || fail "-systray does not obey its stop file"
else
    echo "desktop test: -systray against the agent skipped: no HTTP client (scripts/libs/http_client.js) yet"
fi

[ $failures -eq 0 ] && echo "desktop: all checks passed"
exit $failures
