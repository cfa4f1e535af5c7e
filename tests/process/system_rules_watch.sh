#!/bin/sh
# Records the system's udev rules folder before the test suite and compares
# it afterwards: no test (nor the agent under test) may write into it.
#   system_rules_watch.sh record|compare <state file>
set -eu
folder=/etc/udev/rules.d
listing() {
    if [ -d "$folder" ]; then
        find "$folder" -mindepth 1 -printf '%P %m %s\n' | sort
        find "$folder" -type f -exec sha256sum {} + | sort
    else
        echo "no $folder"
    fi
}
case $1 in
    record) listing > "$2" ;;
    compare)
        if ! listing | diff "$2" -; then
            echo "FAIL $folder changed while the tests ran"
            exit 1
        fi
        echo "$folder unchanged"
        ;;
esac
