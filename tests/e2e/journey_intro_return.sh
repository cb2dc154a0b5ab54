# Return on the intro goes to the menu. The game's wall clock stands still
# here, so the intro dissolves for ever and never hands over by itself: the
# menu can only have come from the key.

CLOCK=frozen start_game
wait_window
# Past its hold the intro dissolves: below its prompt every pixel comes from
# the intro picture or the menu picture, and the window shows neither whole.
from_either() { # picture; prints how many pixels below the prompt come from neither
    local b
    for b in intro start; do
        convert "$1" "$SRC/img/$b.bmp" -alpha off -compose difference -composite \
            -separate -evaluate-sequence max "$WORK/off-$b.png"
    done
    convert "$WORK/off-intro.png" "$WORK/off-start.png" -compose darken -composite \
        -crop 640x440+0+40 -threshold 0 -format '%[fx:round(mean*w*h)]' info:
}
dissolving() {
    shot intro
    [ "$(from_either "$WORK/intro.png")" = 0 ] &&
        [ "$(differing_pixels "$WORK/intro.png" "$SRC/img/intro.bmp")" != 0 ] &&
        [ "$(differing_pixels "$WORK/intro.png" "$SRC/img/start.bmp")" != 0 ]
}
wait_for dissolving || fail "the intro never began to dissolve"
keys Return
wait_screen menu "$(menu_picture 0)"
kill -TERM "$GAME_PID"
wait_exit
expect_eq "$GAME_STATUS" 0 "exit status"
