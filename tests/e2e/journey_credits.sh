# Credits open from the menu on a black panel; Return does nothing there, and
# Escape or a click returns to the menu with the credits item still selected.

start_game
wait_window
keys Return
wait_screen menu "$(menu_picture 0)"
keys Down Down Return
wait_screen credits "$(panel_picture credits)"
# Had Return left the credits for the menu, the click would open them again.
keys Return
click 320 240
wait_screen back-by-click "$(menu_picture 2)"
keys Return
wait_screen credits-again "$(panel_picture credits)"
keys Escape
wait_screen back "$(menu_picture 2)"
kill -TERM "$GAME_PID"
wait_exit
expect_eq "$GAME_STATUS" 0 "exit status"
