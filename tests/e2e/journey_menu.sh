# The intro hands over to the menu by itself; the menu follows keys and the
# pointer's zones; its last item says goodbye and ends the game.

start_game
wait_window
wait_screen menu "$(menu_picture 0)"

keys Down
wait_screen down1 "$(menu_picture 1)"
keys Down Down Down
wait_screen down3 "$(menu_picture 3)"
keys Up
wait_screen up2 "$(menu_picture 2)"

# Only item 1's zone reaches x 600; x 250 lies left of every zone; (300, 250)
# lies between zones and keeps the selection, which the Down after it shows.
point 600 300
wait_screen zone1 "$(menu_picture 1)"
point 250 200
point 300 250
keys Down
wait_screen between "$(menu_picture 2)"
point 251 171
wait_screen zone0 "$(menu_picture 0)"

# Point at Quit, then click anywhere: the selection is activated.
point 300 400
wait_screen zone3 "$(menu_picture 3)"
click 20 20
wait_exit
expect_eq "$GAME_STATUS" 0 "exit status after Quit"
expect_eq "$(tail -n 1 "$GAME_DIR/out")" "Goodbye.." "last line after Quit"
expect_eq "$(stat -c %s "$GAME_DIR/scores.dat")" 2080 "size of the table file"
