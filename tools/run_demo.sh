#!/bin/sh
# Runs the agent with the simulated UPS in a run folder of its own
# (build/demo, or $TARVO_DEMO_DIR), serving http://127.0.0.1:4679/.
# The power command is a stub that only records what the agent asked for:
# the demo never shuts this computer down.
#   Cut mains:     echo 'mains off' >> build/demo/sim_control
#   Restore mains: echo 'mains on'  >> build/demo/sim_control
#   Unplug / plug: echo unplug >> build/demo/sim_control ; echo plug >> ...
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
demo=${TARVO_DEMO_DIR:-$top/build/demo}
mkdir -p "$demo/bin" "$demo/udev"
cp "$top/build/tarvo" "$demo/tarvo"
cp "$top/package/bin/sim_ups.txt" "$demo/bin/sim_ups.txt"
cp "$top/package/bin/action.sh" "$demo/bin/action.sh"
cat > "$demo/bin/power_stub.sh" <<'STUB'
#!/bin/sh
echo "$(date '+%Y/%m/%d-%H:%M:%S') power command: $*" >> "$(dirname "$0")/../power_requests.log"
STUB
chmod 755 "$demo/bin/power_stub.sh"
: >> "$demo/sim_control"
echo "Run folder: $demo"
echo "Web UI: http://127.0.0.1:4679/   Cut mains: echo 'mains off' >> $demo/sim_control"
cd "$demo"
export TARVO_USB_BACKEND=sim
export TARVO_UDEV_RULES_DIR="$demo/udev"
export TARVO_USB_SIM_CONTROL="$demo/sim_control"
export TARVO_USB_SIM_LOG="$demo/sim_transfers.log"
export TARVO_POWER_COMMAND="$demo/bin/power_stub.sh"
exec ./tarvo -start
