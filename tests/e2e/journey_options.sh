# The options screen edits without applying until Return; Apply opens the
# window again under its short caption and comes back to the menu's first item.

start_game
wait_window
keys Return
wait_screen menu "$(menu_picture 0)"
keys Down Return
wait_screen options "$(panel_picture options)"
# Two more lines per speed step; full screen toggled on and off again.
keys Right Right Down Right Left
wait_screen options-edited "$(panel_picture options-edited)"

# Escape keeps the edits pending and applies nothing.
keys Escape
wait_screen escaped "$(menu_picture 1)"
expect_eq "$(caption)" "Zelvo OS4 ported by the Zelvo team" "caption before Apply"
keys Return
wait_screen options-again "$(panel_picture options-edited)"

keys Return
wait_window
wait_screen applied "$(menu_picture 0)"
expect_eq "$(caption)" "Zelvo" "caption after Apply"
expect_eq "$(window_size)" "640x480" "window size after Apply"

keys Down Down Down Return
wait_exit
expect_eq "$GAME_STATUS" 0 "exit status"
expect_eq "$(grep -c '^SDL Surface Created ' "$GAME_DIR/out")" 2 "surface lines"
expect_eq "$(grep -c '^Successfully initalized$' "$GAME_DIR/out")" 2 "initialised lines"
expect_eq "$(tail -n 1 "$GAME_DIR/out")" "Goodbye.." "last line"
