#!/usr/bin/env bash
# Plays every journey (journey_*.sh) against the real game in a private Xvfb
# server and prints one line per journey and a closing count.
# Usage: run.sh ZELVO WM_DELETE SOURCE_DIR
set -u
ZELVO=$(realpath "$1")
WM_DELETE=$(realpath "$2")
SRC=$(realpath "$3")
HERE=$(cd "$(dirname "$0")" && pwd)
export ZELVO WM_DELETE SRC HERE

WORK=$(mktemp -d)
export WORK
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    if [ "${E2E_KEEP:-}" = "" ]; then
        rm -rf "$WORK"
    else
        echo "screenshots and logs kept in $WORK"
    fi
}
trap cleanup EXIT

# Xvfb picks a free display itself and tells us which. -noreset keeps it from
# resetting when its last client leaves, which refuses connections for a moment.
exec 5>"$WORK/display"
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp -noreset >"$WORK/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 5>&-
for _ in $(seq 100); do
    [ -s "$WORK/display" ] && break
    sleep 0.1
done
if [ ! -s "$WORK/display" ]; then
    echo "Xvfb did not start:"
    cat "$WORK/xvfb.log"
    exit 1
fi
export DISPLAY=":$(head -n 1 "$WORK/display")"
for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done

passed=0
failed=0
for journey in "$HERE"/journey_*.sh; do
    name=$(basename "$journey" .sh)
    log="$WORK/$name.log"
    if bash -c 'source "$HERE/lib.sh"; source "$1"' _ "$journey" >"$log" 2>&1; then
        passed=$((passed + 1))
        echo "PASS $name"
    else
        failed=$((failed + 1))
        echo "FAIL $name"
        sed 's/^/    /' "$log"
    fi
done
echo "e2e: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
