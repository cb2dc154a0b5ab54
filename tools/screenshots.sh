#!/usr/bin/env bash
# Plays through every screen in a private Xvfb server and saves a screenshot
# of each into docs/. Usage: tools/screenshots.sh [ZELVO]
set -euo pipefail
SRC=$(cd "$(dirname "$0")/.." && pwd)
ZELVO=$(realpath "${1:-$SRC/build/check/Zelvo}")
WORK=$(mktemp -d)
export SRC ZELVO WORK
source "$SRC/tests/e2e/xvfb.sh"
trap 'stop_xvfb; rm -rf "$WORK"' EXIT
start_xvfb "$WORK"
source "$SRC/tests/e2e/lib.sh"

SCORES_FILE="$WORK/scores.dat"
scores_file "$SCORES_FILE" nova 420 pixel 366 quasar 312 lumen 240 orbit 186 vega 120 kite 60 ash 6
start_game
wait_window
sleep 0.5
shot intro
cp "$WORK/intro.png" "$SRC/docs/intro.png"
keys Return
wait_screen menu "$(menu_picture 0)" 5
cp "$WORK/menu.png" "$SRC/docs/menu.png"
keys Down Return
sleep 0.4
shot options
cp "$WORK/options.png" "$SRC/docs/options.png"
keys Escape Down Return
sleep 0.4
shot credits
cp "$WORK/credits.png" "$SRC/docs/credits.png"
keys Escape Up Up Return

# A few pieces spread over the board, then a screenshot mid-fall.
for moves in "Left Left Left" "Right Right Right Right" "Left" "Right s" "Left Left" \
             "Right Right" "a Right Right Right" "Left Left Left Left"; do
    keys $moves Down Down Down Down Down Down Down Down Down Down Down Down Down Down
    sleep 1.2
done
sleep 0.5
shot game
cp "$WORK/game.png" "$SRC/docs/game.png"

# Fill the entry column to end the game, then type a name.
for _ in $(seq 40); do
    panel_shown && break
    keys Down Down Down Down Down Down Down Down Down Down Down Down Down Down
    sleep 0.4
done
keys z e l v o
sleep 0.4
shot scores
cp "$WORK/scores.png" "$SRC/docs/high-scores.png"
kill -TERM "$GAME_PID"
wait_exit 10
echo "screenshots written to docs/"
