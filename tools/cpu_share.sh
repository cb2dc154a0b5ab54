#!/usr/bin/env bash
# Measures how much of one core the game and the X server drawing its frames
# take on each screen. Starts the game in a private Xvfb server, walks the
# screens with xdotool and, on each, reads the processor time of both
# processes from /proc over a few quiet seconds (no keys, no screenshots while
# it counts). A measurement, not a test: the figures depend on the machine and
# on what else runs on it, so the load average is printed beside them.
#
# When the bare SDL program of the benchmarks is built (or named by
# ZELVO_BARE), it is measured last: the same clear, full-screen blit and flip
# every 16 ms with nothing of the game, the floor a static screen can reach.
#
# Usage: tools/cpu_share.sh [ZELVO [SECONDS]]   (default build/check/Zelvo, 3 s)
set -euo pipefail
SRC=$(cd "$(dirname "$0")/.." && pwd)
ZELVO=$(realpath "${1:-$SRC/build/check/Zelvo}")
SECONDS_PER_SCREEN=${2:-3}
WORK=$(mktemp -d)
export SRC ZELVO WORK
source "$SRC/tests/e2e/xvfb.sh"
trap 'stop_xvfb; rm -rf "$WORK"' EXIT
start_xvfb "$WORK"
source "$SRC/tests/e2e/lib.sh"

hz=$(getconf CLK_TCK)

# User plus system time of a process so far, in clock ticks.
cpu_ticks() { # pid
    # The command name may hold blanks; the fields after its closing bracket do not.
    sed 's/^.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'
}

# Counts for `seconds` and prints one row: screen, game %, X server %, both %.
measure() { # screen name, seconds
    local g0 x0 t0 g1 x1 t1
    g0=$(cpu_ticks "$GAME_PID")
    x0=$(cpu_ticks "$xvfb_pid")
    t0=$(date +%s.%N)
    sleep "$2"
    g1=$(cpu_ticks "$GAME_PID")
    x1=$(cpu_ticks "$xvfb_pid")
    t1=$(date +%s.%N)
    awk -v name="$1" -v g=$((g1 - g0)) -v x=$((x1 - x0)) -v t0="$t0" -v t1="$t1" -v hz="$hz" \
        'BEGIN { s = (t1 - t0) * hz / 100;
                 printf "%-22s %7.1f %7.1f %7.1f\n", name, g / s, x / s, (g + x) / s }'
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-22s %7s %7s %7s\n" "screen" "game %" "X %" "both %"

# Any finished game enters the table: its last row has a negative score.
SCORES_FILE="$WORK/scores-before.dat"
scores_file "$SCORES_FILE" ann 60 bob 50 cy 40 dee 30 eve 20 fay 10 gus 5 hal -1
start_game
wait_window

# The intro holds its picture for a second, then dissolves for two to three.
sleep 1.1
measure "intro (dissolve)" 1.8
wait_screen menu "$(menu_picture 0)" 10
measure "start menu" "$SECONDS_PER_SCREEN"

keys Down Return
wait_for panel_shown || fail "the options did not open"
measure "options" "$SECONDS_PER_SCREEN"
keys Escape Down Return
sleep 0.3
wait_for panel_shown || fail "the credits did not open"
measure "credits" "$SECONDS_PER_SCREEN"

keys Escape Up Up Return
sleep 0.3
measure "running game" "$SECONDS_PER_SCREEN"
keys p
sleep 0.3
measure "paused game" "$SECONDS_PER_SCREEN"
keys p

# Fill the entry column to end the game.
for _ in $(seq 60); do
    panel_shown && break
    keys Down Down Down Down Down Down Down Down Down Down Down Down Down Down
    sleep 0.4
done
panel_shown || fail "the game did not end"
measure "high scores, name" "$SECONDS_PER_SCREEN"
keys z e l v Return
sleep 0.3
measure "high scores, table" "$SECONDS_PER_SCREEN"

kill -TERM "$GAME_PID"
wait_exit 10

bare=${ZELVO_BARE:-$SRC/build/bench/bench/zelvo_bare_window}
if [ -x "$bare" ]; then
    ZELVO=$(realpath "$bare")
    start_game
    wait_for bash -c "xdotool search --name '^Zelvo' >/dev/null" || fail "no bare window appeared"
    sleep 0.5
    measure "bare SDL, 16 ms frames" "$SECONDS_PER_SCREEN"
    kill -TERM "$GAME_PID"
    wait_exit 10
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
