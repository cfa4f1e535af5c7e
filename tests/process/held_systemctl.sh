#!/bin/sh
# The stand-in service manager, held before each command whose file
# <command>.hold is in $HELD_SYSTEMCTL_DIR: it writes <command>.held and
# goes on once the test has removed the hold.
if [ -e "$HELD_SYSTEMCTL_DIR/$1.hold" ]; then
    : > "$HELD_SYSTEMCTL_DIR/$1.held"
    while [ -e "$HELD_SYSTEMCTL_DIR/$1.hold" ]; do sleep 0.1; done
fi
exec "$(dirname "$0")/../scripts/service/fake_systemctl.py" "$@"
