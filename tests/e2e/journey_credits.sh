# Credits open from the menu on a black panel, and Escape or a click returns
# to the menu with the credits item still selected.

start_game
wait_window
keys Return
wait_screen menu "$(menu_picture 0)" 5
keys Down Down Return
wait_for 3 panel_shown || fail "the credits panel was not shown"
keys Return
sleep 0.3
panel_shown || fail "Return left the credits screen"
keys Escape
wait_screen back "$(menu_picture 2)" 3
keys Return
wait_for 3 panel_shown || fail "the credits panel was not shown again"
click 320 240
wait_screen back-by-click "$(menu_picture 2)" 3
kill -TERM "$GAME_PID"
wait_exit 10
