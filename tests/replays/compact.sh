#!/bin/sh
# Converts one recorded game to the compact form and back with the game's own
# converter, and replays the compact file: it must play to the same frame as
# the text, verify with the same verdict, and come back byte for byte.
# Usage: compact.sh ZELVO RECORDING SOURCE_DIR
zelvo=$1
recording=$2
src=$3
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
ln -s "$src/img" "$dir/img"
fail() {
    echo "failed: $*"
    exit 1
}
"$zelvo" --convert "$recording" "$dir/game.zrep" || fail "the conversion exited with $?"
head -n 1 "$dir/game.zrep" | grep -qx 'zelvo replay 3' || fail "the converted file is not compact"
text=$(stat -c %s "$recording")
compact=$(stat -c %s "$dir/game.zrep")
echo "text $text bytes, compact $compact bytes"
[ "$compact" -lt "$text" ] || fail "the compact file is no smaller"

"$zelvo" --convert "$dir/game.zrep" "$dir/back.rep" || fail "the way back exited with $?"
cmp "$recording" "$dir/back.rep" || fail "the way back differs from the recording"

played=$(cd "$dir" && "$zelvo" --replay "$recording" --fast 2>&1 | tail -n 1)
compact_played=$(cd "$dir" && "$zelvo" --replay game.zrep --fast 2>&1)
status=$?
printf '%s\n' "$compact_played"
[ "$status" -eq 0 ] || fail "the compact replay exited with $status"
[ "$(printf '%s\n' "$compact_played" | tail -n 1)" = "$played" ] ||
    fail "the compact replay ended otherwise than the text's: $played"
verdict=$(cd "$dir" && "$zelvo" --verify "$recording")
[ "$(cd "$dir" && "$zelvo" --verify game.zrep)" = "$verdict" ] ||
    fail "the compact file verifies otherwise than the text: $verdict"
[ ! -e "$dir/scores.dat" ] || fail "a replay wrote scores.dat"
