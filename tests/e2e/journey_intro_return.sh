# Return on the intro goes to the menu. The game's wall clock stands still
# here, so the intro dissolves for ever and never hands over by itself: the
# menu can only have come from the key.

CLOCK=frozen start_game
wait_window
# Past its hold the intro dissolves: neither its own picture nor the menu's.
dissolving() {
    shot intro
    [ "$(differing_pixels "$WORK/intro.png" "$SRC/img/intro.bmp")" != 0 ] &&
        [ "$(differing_pixels "$WORK/intro.png" "$(menu_picture 0)")" != 0 ] &&
        [ "$(differing_pixels "$WORK/intro.png" "$SRC/img/start.bmp")" != 0 ]
}
wait_for dissolving || fail "the intro never began to dissolve"
keys Return
wait_screen menu "$(menu_picture 0)"
kill -TERM "$GAME_PID"
wait_exit
expect_eq "$GAME_STATUS" 0 "exit status"
