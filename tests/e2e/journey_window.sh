# The window: its size and caption, the start-up lines, and the three ways
# the program ends without its menu: the window's close message, SIGTERM, and
# having no X display to open (SDL's X11 driver asked for by name, since
# without a display SDL would otherwise fall back to drawing in the terminal).

start_game
wait_window
expect_eq "$(window_size)" "640x480" "window size"
expect_eq "$(caption)" "Zelvo OS4 ported by the Zelvo team" "caption"

"$WM_DELETE" "$WIN"
wait_exit
expect_eq "$GAME_STATUS" 0 "exit status after the close message"
grep -Eq '^SDL Surface Created [0-9a-f]+$' "$GAME_DIR/out" || fail "no surface line"
expect_eq "$(sed -n 2p "$GAME_DIR/out")" "Successfully initalized" "second start-up line"
expect_eq "$(tail -n 1 "$GAME_DIR/out")" "Quit called!" "last line"

start_game
wait_window
kill -TERM "$GAME_PID"
wait_exit
expect_eq "$GAME_STATUS" 0 "exit status after SIGTERM"
expect_eq "$(tail -n 1 "$GAME_DIR/out")" "Quit called!" "last line after SIGTERM"

start_game -u DISPLAY SDL_VIDEODRIVER=x11
wait_exit
expect_eq "$GAME_STATUS" 1 "exit status without a display"
grep -q '^Could not initialize SDL: ' "$GAME_DIR/err" || fail "no SDL error line without a display"
