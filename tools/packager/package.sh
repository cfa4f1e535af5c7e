#!/bin/sh
# Writes the package of a folder with the executable's own package writer
# and appends it to a copy of the bare executable.
#   package.sh <bare tarvo> <package folder> <output>
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
bare=$1
source=$(cd "$2" && pwd)
output="$(cd "$(dirname "$3")" && pwd)/$(basename "$3")"

# The executable runs from its own folder: a stage with the packager as its
# scripts/startup.js and the script library it stands on.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$bare" "$stage/tarvo"
mkdir -p "$stage/scripts"
cp -R "$top/package/scripts/libs" "$stage/scripts/libs"
cp "$here/packager.js" "$stage/scripts/startup.js"
cp "$here/members.json" "$stage/members.json"

rm -f "$output.new"
# The executable and the members are held whole as byte strings.
TARVO_HEAP_BUDGET=1073741824 "$stage/tarvo" "$source" "$output.new"
chmod 755 "$output.new"
mv "$output.new" "$output"
