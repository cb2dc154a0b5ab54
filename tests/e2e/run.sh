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
xvfb_pid=""
stop_xvfb() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    xvfb_pid=""
}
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

# Starts a fresh Xvfb for one journey and exports its DISPLAY. Xvfb picks a
# free display itself and tells us which. -noreset keeps it from resetting when
# its last client leaves, which refuses connections for a moment.
start_xvfb() { # folder for its logs
    exec 5>"$1/display"
    Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp -noreset >"$1/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec 5>&-
    # A busy machine may take a while to start a server; this only guards a hang.
    for _ in $(seq 600); do
        [ -s "$1/display" ] && break
        sleep 0.1
    done
    if [ ! -s "$1/display" ]; then
        echo "Xvfb did not start:"
        cat "$1/xvfb.log"
        return 1
    fi
    export DISPLAY=":$(head -n 1 "$1/display")"
    for _ in $(seq 600); do
        xdpyinfo >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "Xvfb on $DISPLAY does not answer"
    return 1
}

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
