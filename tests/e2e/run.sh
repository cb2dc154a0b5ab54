#!/usr/bin/env bash
# Plays journeys (journey_*.sh) against the real game, each in a private Xvfb
# server of its own, and prints one line per journey and a closing count.
# Usage: run.sh ZELVO WM_DELETE FROZEN_CLOCK SOURCE_DIR [JOURNEY...]
# Without a journey name (e.g. "menu" for journey_menu.sh) every journey runs.
set -u
ZELVO=$(realpath "$1")
WM_DELETE=$(realpath "$2")
FROZEN_CLOCK=$(realpath "$3")
SRC=$(realpath "$4")
shift 4
HERE=$(cd "$(dirname "$0")" && pwd)
export ZELVO WM_DELETE FROZEN_CLOCK SRC HERE

journeys=()
if [ $# -eq 0 ]; then
    journeys=("$HERE"/journey_*.sh)
else
    for name in "$@"; do
        journeys+=("$HERE/journey_$name.sh")
    done
fi

WORK=""
source "$HERE/xvfb.sh"
cleanup() {
    stop_xvfb
    [ -z "$WORK" ] && return
    if [ "${E2E_KEEP:-}" = "" ]; then
        rm -rf "$WORK"
    else
        echo "screenshots and logs kept in $WORK"
    fi
}
trap cleanup EXIT


passed=0
failed=0
for journey in "${journeys[@]}"; do
    name=$(basename "$journey" .sh)
    WORK=$(mktemp -d)
    export WORK
    log="$WORK/$name.log"
    if [ -f "$journey" ] && start_xvfb "$WORK" >"$log" 2>&1 &&
        bash -c 'source "$HERE/lib.sh"; source "$1"' _ "$journey" >>"$log" 2>&1; then
        passed=$((passed + 1))
        echo "PASS $name"
    else
        failed=$((failed + 1))
        echo "FAIL $name"
        [ -f "$journey" ] || echo "    no such journey: $journey"
        sed 's/^/    /' "$log"
    fi
    stop_xvfb
    if [ "${E2E_KEEP:-}" = "" ]; then
        rm -rf "$WORK"
    else
        echo "screenshots and logs of $name kept in $WORK"
    fi
    WORK=""
done
echo "e2e: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
