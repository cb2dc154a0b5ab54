# The options screen edits without applying until Return; Apply opens the
# window again under its short caption and comes back to the menu's first item.

start_game
wait_window
keys Return
wait_screen menu "$(menu_picture 0)" 5
keys Down Return
wait_for 3 panel_shown || fail "the options panel was not shown"
shot options-before
keys Right Right Down Right Left
sleep 0.3
shot options-edited
[ "$(differing_pixels "$WORK/options-before.png" "$WORK/options-edited.png")" != 0 ] ||
    fail "editing changed nothing on the options screen"

# Escape keeps the edits pending and applies nothing.
keys Escape
wait_screen escaped "$(menu_picture 1)" 3
expect_eq "$(caption)" "Zelvo OS4 ported by the Zelvo team" "caption before Apply"
keys Return
wait_for 3 panel_shown || fail "the options panel was not shown again"
shot options-again
expect_eq "$(differing_pixels "$WORK/options-edited.png" "$WORK/options-again.png")" 0 \
    "pixels differing from the edited options"

keys Return
wait_window
wait_screen applied "$(menu_picture 0)" 5
expect_eq "$(caption)" "Zelvo" "caption after Apply"
expect_eq "$(window_size)" "640x480" "window size after Apply"

keys Down Down Down Return
wait_exit 10
expect_eq "$GAME_STATUS" 0 "exit status"
expect_eq "$(grep -c '^SDL Surface Created ' "$GAME_DIR/out")" 2 "surface lines"
expect_eq "$(grep -c '^Successfully initalized$' "$GAME_DIR/out")" 2 "initialised lines"
expect_eq "$(tail -n 1 "$GAME_DIR/out")" "Goodbye.." "last line"
