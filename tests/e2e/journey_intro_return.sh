# Return on the intro goes to the menu at once, well before the intro would
# hand over by itself (at least two seconds after its first frame).

start_game
wait_window
started=$(date +%s%N)
keys Return
wait_screen menu "$(menu_picture 0)" 3
elapsed=$((($(date +%s%N) - started) / 1000000))
[ "$elapsed" -lt 1900 ] || fail "the menu came only after $elapsed ms"
kill -TERM "$GAME_PID"
wait_exit 10
expect_eq "$GAME_STATUS" 0 "exit status"
