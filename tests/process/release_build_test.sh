#!/bin/sh
# The release executable as a distribution ships it: stripped, its debug
# information in tarvo.debug beside it where a debugger finds it, built with
# stack canaries, checked string calls, as a position-independent executable
# with its relocations read-only once loaded, and small enough with its
# package appended.
#   release_build_test.sh <build folder>
set -u
build=$(cd "$1" && pwd)
exe="$build/tarvo"
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

sections=$(readelf -SW "$exe")
printf '%s\n' "$sections" | grep -q ' \.symtab \| \.debug_' && fail "$exe carries symbols or debug information"
file "$exe" | grep -q ', stripped' || fail "file: $(file -b "$exe")"
readelf -SW "$build/tarvo.debug" | grep -q ' \.debug_info ' || fail "tarvo.debug holds no debug information"
# The link names the file and its checksum, which must be that of the file beside it.
python3 - "$exe" "$build/tarvo.debug" <<'CHECK' || fail "the debug link does not name tarvo.debug with its checksum"
import subprocess, sys, zlib
link = subprocess.run(['objcopy', '--dump-section', '.gnu_debuglink=/dev/stdout', sys.argv[1], '/dev/null'],
                      capture_output=True, check=True).stdout
name, crc = link.split(b'\0', 1)[0], int.from_bytes(link[-4:], 'little')
sys.exit(0 if name == b'tarvo.debug' and crc == zlib.crc32(open(sys.argv[2], 'rb').read()) else 1)
CHECK
if command -v gdb >/dev/null; then
    gdb -batch -ex 'info line main' "$exe" 2>&1 | grep -q 'host/main.cpp' || fail "gdb does not find main's source line"
fi

dynamic=$(readelf -dW "$exe")
printf '%s\n' "$dynamic" | grep -q 'FLAGS_1.*PIE' || fail "not a position-independent executable"
printf '%s\n' "$dynamic" | grep -q 'BIND_NOW' || fail "relocations are resolved lazily"
readelf -lW "$exe" | grep -q 'GNU_RELRO' || fail "no read-only relocations"
symbols=$(readelf --dyn-syms -W "$exe")
printf '%s\n' "$symbols" | grep -q ' __stack_chk_fail' || fail "no stack protector"
printf '%s\n' "$symbols" | grep -q ' __[a-z]*_chk' || fail "no checked string or memory calls"

size=$(stat -c %s "$exe")
[ "$size" -lt 4194304 ] || fail "the packaged executable is $size bytes"
"$exe" -service bogus > /dev/null 2>&1
[ $? -eq 2 ] || fail "the packaged executable does not run its package"

[ $failures -eq 0 ] && echo "release build: all checks passed ($size bytes)"
exit $failures
