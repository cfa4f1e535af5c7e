#!/bin/sh
# Runs the script tests: a bare executable in a temporary folder beside the
# package's files, with the runner as its scripts/startup.js.
#   run_script_tests.sh <bare tarvo> <repository root> [test file ...]
set -eu
exe=$1
top=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$exe" "$work/tarvo"
cp -R "$top/package/." "$work/"
mkdir -p "$work/scripts" "$work/tests"
cp "$top/tests/scripts/startup.js" "$work/scripts/startup.js"
cp -R "$top/tests/scripts/." "$work/tests/"
cd "$work"
if [ $# -eq 0 ]; then
    set -- $(cd "$work" && ls tests/*_test.js 2>/dev/null)
fi
./tarvo "$@"
