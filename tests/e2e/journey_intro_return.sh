# Return on the intro goes to the menu at once, well before the intro would
# hand over by itself (at least two seconds).

start_game
wait_window
keys Return
wait_screen menu "$(menu_picture 0)" 1
keys Escape
kill -TERM "$GAME_PID"
wait_exit 10
expect_eq "$GAME_STATUS" 0 "exit status"
