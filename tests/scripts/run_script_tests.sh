#!/bin/sh
# Runs the script tests: a bare executable in a temporary folder beside the
# package's files, with the runner as its scripts/startup.js. Each test file
# runs in a process of its own, so that files cannot disturb one another.
#   run_script_tests.sh <bare tarvo> <repository root> [test file ...]
set -eu
exe=$1
top=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$exe" "$work/tarvo"
# The package tests hold the executable whole within the heap budget; its
# debug information is no part of what they test.
objcopy --strip-debug "$work/tarvo" 2>/dev/null || true
cp -R "$top/package/." "$work/"
mkdir -p "$work/scripts" "$work/tests"
cp "$top/tests/scripts/startup.js" "$work/scripts/startup.js"
cp -R "$top/tests/scripts/." "$work/tests/"
cd "$work"
# What would reach the machine points into the work folder: udev rules go
# to a folder of its own, USB is the simulated UPS with its clock stopped
# (reached directly, or through the libusb back end with sim-libusb).
export TARVO_UDEV_RULES_DIR="$work/udev" TARVO_USB_BACKEND="${TARVO_USB_BACKEND:-sim}" TARVO_USB_SIM_FIXTURE="${TARVO_USB_SIM_FIXTURE:-$work/bin/sim_ups.txt}" \
    TARVO_USB_SIM_SPEED=0 TARVO_USB_SIM_CONTROL="$work/usb_sim.ctl"
mkdir -p "$TARVO_UDEV_RULES_DIR"
if [ $# -eq 0 ]; then
    set -- $(ls tests/*_test.js 2>/dev/null)
fi
passed=0
failed=0
for file in "$@"; do
    # A file that hangs fails on its own instead of holding up the run.
    status=0
    out=$(timeout 300 ./tarvo "$file" 2>&1) || status=$?
    printf '%s\n' "$out" | grep -v '^[0-9:.]* | ' || true
    last=$(printf '%s\n' "$out" | tail -n 1)
    case "$last" in
        *" passed, "*" failed")
            passed=$((passed + ${last%% passed*}))
            rest=${last#* passed, }
            failed=$((failed + ${rest%% failed*}))
            # A sanitizer report after the count still fails the file.
            if [ "$status" -ne 0 ]; then
                echo "FAIL $file: exit status $status"
                failed=$((failed + 1))
            fi
            ;;
        *)
            echo "FAIL $file: ended without its count (exit status $status)"
            failed=$((failed + 1))
            ;;
    esac
done
echo "$passed passed, $failed failed"
