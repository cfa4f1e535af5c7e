#!/bin/sh
# The UPS agent's default action script. The agent starts it without
# arguments; every input comes from the environment:
#   action            shutdown, hibernate, none or event
#   event             for event: the protection state that changed
#   value             for event: its new value (true and false as 1 and 0)
#   shutdownDelay     seconds left before the shutdown date
#   shutdownReason    the rule that set the shutdown date
#   shutdownDuration  seconds the computer needs to shut down
#   appTitle          the product's name
#   message           the text to show, from the labels
#   logFile           the agent's current log file
#   date              local time as YYYY/MM/DD-HH:MM:SS.mmm
# Each event also sets a variable named after it (such as onBattery).
# The values are data: every expansion is quoted and none is evaluated.

delay=5
log=${logFile:-}
power=${TARVO_POWER_COMMAND:-/bin/systemctl}

case "${action:-}" in
shutdown)
    # Leaves the user a few seconds' notice, as the message says.
    sleep "$delay"
    "$power" poweroff --message="${message:-}"
    ;;
hibernate)
    "$power" hibernate --check-inhibitors=no
    ;;
event)
    case "${event:-}" in
    unprotected)
        : # add the commands for "computer not protected" here
        ;;
    comLost)
        : # add the commands for "communication lost" here
        ;;
    onBattery)
        : # add the commands for "on battery" here
        ;;
    lowBattery)
        : # add the commands for "low battery" here
        ;;
    upsFault)
        : # add the commands for "UPS fault" here
        ;;
    upsOverload)
        : # add the commands for "UPS overload" here
        ;;
    onAutomaticBypass)
        : # add the commands for "on automatic bypass" here
        ;;
    onManualBypass)
        : # add the commands for "on manual bypass" here
        ;;
    esac
    ;;
esac

if [ -n "$log" ]; then
    printf '%s action.sh %s\n' "${date:-}" "${message:-}" >> "$log"
fi
