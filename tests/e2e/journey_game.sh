# A whole game by keys: the game screen of a fresh game (frame, score line,
# preview box), pause and resume, pieces dropped into the entry column until it
# fills, a name typed on the high-score screen, the table with the name stored,
# and the table file holding it after quitting.

# A table whose last row has a negative score, so that any game qualifies, and
# whose other rows no game of dropped pieces can reach, so that the new name
# always lands in the last row.
SCORES_FILE="$WORK/scores-before.dat"
scores_file "$SCORES_FILE" ann 700 bob 600 cy 500 dee 400 eve 300 fay 200 gus 100 hal -1

start_game
wait_window
keys Return
wait_screen menu "$(menu_picture 0)"

# New game, paused at once: the board is empty but for the piece, the score
# line reads zero, and the preview box holds three blocks.
KEY_DELAY=0 keys Return p
MASK="$PIECE_COLUMN;$PREVIEW_BOX" wait_screen paused-a "$(game_picture game-paused)"
for y in 200 216 232; do
    shows_block paused-a 510 "$y" || fail "the preview cell at (510, $y) shows no block"
done
# Paused, nothing moves; resumed, the piece falls again.
sleep 1
shot paused-b
expect_eq "$(differing_pixels "$WORK/paused-a.png" "$WORK/paused-b.png")" 0 \
    "pixels changed while paused"
keys p
moved() { shot resumed; [ "$(differing_pixels "$WORK/paused-a.png" "$WORK/resumed.png")" != 0 ]; }
wait_for moved || fail "the game did not go on after resuming"

# Drop every piece straight down its column until the game ends. Down presses
# still queued when it ends go into the name, so as many Backspaces follow.
downs=0
deadline=$((SECONDS + 5 * PATIENCE))
until panel_shown; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the game did not end"
    keys Down Down Down Down Down Down Down Down Down Down Down Down Down Down
    downs=$((downs + 14))
    sleep 0.4
done
KEY_DELAY=10 keys $(printf 'BackSpace %.0s' $(seq "$downs"))

# The name entry over the old table; the flickering underscore is waited out.
keys z e l v
wait_screen entry "$(panel_picture scores-entry)"
keys Return
# The name stored in the last row; its score is whatever the game made.
MASK="114,259 620,281" wait_screen stored "$(panel_picture scores-stored)"
keys Return
wait_screen menu-again "$(menu_picture 0)"
keys Up Down Down Down Return
wait_exit
expect_eq "$GAME_STATUS" 0 "exit status"
expect_eq "$(stat -c %s "$GAME_DIR/scores.dat")" 2080 "size of the table file"
# The new name is in the file, and hal's row dropped out.
grep -aq 'zelv' "$GAME_DIR/scores.dat" || fail "the name typed is not in scores.dat"
grep -aq 'hal' "$GAME_DIR/scores.dat" && fail "the last row was not dropped"
grep -aq 'gus' "$GAME_DIR/scores.dat" || fail "a row that should stay is missing"
