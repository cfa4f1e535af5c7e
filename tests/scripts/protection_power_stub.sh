#!/bin/sh
# Stands in for the power tool (TARVO_POWER_COMMAND) in tests: appends each
# call's arguments as one line to $TARVO_POWER_STUB_LOG and answers
# can-hibernate with $TARVO_POWER_STUB_HIBERNATE (default "no").
printf '%s\n' "$*" >> "${TARVO_POWER_STUB_LOG:-power_calls.log}"
if [ "${1:-}" = can-hibernate ]; then
    answer=${TARVO_POWER_STUB_HIBERNATE:-no}
    echo "$answer"
    [ "$answer" = yes ]
fi
