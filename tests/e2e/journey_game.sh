# A whole game by keys: pause and resume, pieces dropped into the entry column
# until it fills, a name typed on the high-score screen, and the table file
# holding it after quitting.

# A table whose last row has a negative score, so that any game qualifies.
SCORES_FILE="$WORK/scores-before.dat"
scores_file "$SCORES_FILE" ann 60 bob 50 cy 40 dee 30 eve 20 fay 10 gus 5 hal -1

start_game
wait_window
keys Return
wait_screen menu "$(menu_picture 0)" 5
keys Return

# Paused, nothing moves; resumed, the piece falls again.
keys p
sleep 0.3
shot paused-a
sleep 1.5
shot paused-b
expect_eq "$(differing_pixels "$WORK/paused-a.png" "$WORK/paused-b.png")" 0 \
    "pixels changed while paused"
keys p
moved() { shot resumed; [ "$(differing_pixels "$WORK/paused-a.png" "$WORK/resumed.png")" != 0 ]; }
wait_for 5 moved || fail "the game did not go on after resuming"

# Drop every piece straight down its column until the game ends.
for _ in $(seq 60); do
    panel_shown && break
    keys Down Down Down Down Down Down Down Down Down Down Down Down Down Down
    sleep 0.4
done
panel_shown || fail "the game did not end"

keys z e l v
sleep 0.2
keys Return
sleep 0.2
keys Return
wait_screen menu-again "$(menu_picture 0)" 3
keys Up Down Down Down Return
wait_exit 10
expect_eq "$GAME_STATUS" 0 "exit status"
expect_eq "$(stat -c %s "$GAME_DIR/scores.dat")" 2080 "size of the table file"
# The new name is in the file, and hal's row dropped out.
grep -aq 'zelv' "$GAME_DIR/scores.dat" || fail "the name typed is not in scores.dat"
grep -aq 'hal' "$GAME_DIR/scores.dat" && fail "the last row was not dropped"
grep -aq 'gus' "$GAME_DIR/scores.dat" || fail "a row that should stay is missing"
