#!/bin/sh
# Replays one recorded game as fast as it goes, in a fresh working directory
# that holds the artwork, and checks that it went as recorded and left the
# directory without a table file.
# Usage: replay.sh ZELVO RECORDING SOURCE_DIR
zelvo=$1
recording=$2
src=$3
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
ln -s "$src/img" "$dir/img"
out=$(cd "$dir" && "$zelvo" --replay "$recording" --fast 2>&1)
status=$?
printf '%s\n' "$out"
if [ "$status" -ne 0 ]; then
    echo "failed: exit status $status, expected 0"
    exit 1
fi
if ! printf '%s\n' "$out" | grep -q '^replay ok: [0-9]* frames$'; then
    echo "failed: no line 'replay ok: N frames'"
    exit 1
fi
if [ -e "$dir/scores.dat" ]; then
    echo "failed: the replay wrote scores.dat"
    exit 1
fi
