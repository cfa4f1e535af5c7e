# Shared by the installer tests, sourced after common.sh: every seam points
# into $work, the service manager is the stand-in, and the installed agent
# listens on a free port. Gives setup, inst, records, port, values_of and
# in_order.
export TARVO_UNIT_DIR="$work/units"
export TARVO_SYSTEMCTL="$top/tests/scripts/service/fake_systemctl.py"
export TARVO_REGISTRY_ROOT="$work/registry"
export TARVO_APPLICATIONS_DIR="$work/applications"
export TARVO_AUTOSTART_DIR="$work/autostart"
export TARVO_ICONS_DIR="$work/icons"
export TARVO_APPDATA_DIR="$work/appdata"
export TMPDIR="$work/tmp"
# The invoking user must reach the installed program.
chmod 755 "$work"
mkdir -p "$TARVO_UNIT_DIR" "$TARVO_UDEV_RULES_DIR" "$TMPDIR" "$TARVO_APPDATA_DIR/qzv-qhy"
unset SUDO_UID PKEXEC_UID DISPLAY XAUTHORITY
stop_supervisors() {
    for record in "$TARVO_UNIT_DIR"/.manager/*.supervisor; do
        [ -f "$record" ] && kill "$(cat "$record")" 2>/dev/null
    done
    # What the installed copies started (the launched systray) ends with them.
    pkill -f "^$work/" 2>/dev/null
    sleep 0.5
    cleanup
}
trap stop_supervisors EXIT
records="$TARVO_UNIT_DIR/.manager/qzv-qhy.service"
port=$(free_port)

# The download: the packaged executable under another name.
setup="$work/download/tarvo-setup"
mkdir -p "$work/download"
cp "$exe" "$setup"
# Characters that the unit and the desktop entries must quote.
inst="$work/opt/my \$app 100%/inst"
mkdir -p "$inst/data"
printf '{"httpServers": {"http": {"port": %s}}}\n' "$port" > "$inst/data/config.json"

# The values of a registry key of the file-backed registry, as name=text lines.
values_of() {
    python3 - "$TARVO_REGISTRY_ROOT/$1/..values" <<'EOF'
import sys
try:
    lines = open(sys.argv[1]).read().splitlines()
except OSError:
    sys.exit(0)
for line in lines:
    kind, name, data = line.split('\t')
    print(name + '=' + bytes.fromhex(data).decode('utf-16-le').rstrip('\0'))
EOF
}

# True when each pattern matches a later line of file $1 than the one before.
in_order() {
    file=$1
    shift
    last=0
    for pattern in "$@"; do
        line=$(grep -n -- "$pattern" "$file" | awk -F: -v after="$last" '$1 > after { print $1; exit }')
        [ -n "$line" ] || { echo "not in order: '$pattern'"; return 1; }
        last=$line
    done
}
