#!/bin/sh
# Writes the package of a folder with the executable's own package writer
# and appends it to a copy of the bare executable.
#   package.sh <bare tarvo> <package folder> <output> [developer key digest]
# A developer build names the SHA-256 of its developer key (64 hex digits);
# without it developer mode stays off.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
bare=$1
source=$(cd "$2" && pwd)
output="$(cd "$(dirname "$3")" && pwd)/$(basename "$3")"
digest=$(printf '%s' "${4:-}" | tr 'a-f' 'A-F')

# The executable runs from its own folder: a stage with the packager as its
# scripts/startup.js and the script library it stands on.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$bare" "$stage/tarvo"
mkdir -p "$stage/scripts"
cp -R "$top/package/scripts/libs" "$stage/scripts/libs"
cp "$here/packager.js" "$stage/scripts/startup.js"
cp "$here/members.json" "$stage/members.json"

if [ -n "$digest" ]; then
    if ! printf '%s' "$digest" | grep -Eqx '[0-9A-F]{64}'; then
        echo "package.sh: the developer key digest must be 64 hex digits" >&2
        exit 1
    fi
    empty="var DEV_MODE_DIGEST = '';"
    if ! grep -qF "$empty" "$source/scripts/startup.js"; then
        echo "package.sh: no empty developer key digest in $source/scripts/startup.js" >&2
        exit 1
    fi
    cp -R "$source" "$stage/package"
    sed "s/$empty/var DEV_MODE_DIGEST = '$digest';/" "$source/scripts/startup.js" > "$stage/package/scripts/startup.js"
    source="$stage/package"
fi

rm -f "$output.new"
# The executable and the members are held whole as byte strings.
TARVO_HEAP_BUDGET=1073741824 "$stage/tarvo" "$source" "$output.new"
chmod 755 "$output.new"
mv "$output.new" "$output"
