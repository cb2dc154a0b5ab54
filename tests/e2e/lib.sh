# Helpers for the journeys: start the game, find its window, press keys,
# take screenshots and judge them. Journeys judge what the game shows and in
# which order, never how fast: every wait polls until the expected thing
# appears, and its time-out only guards against a hang, so it is generous
# enough for a sanitized build on a machine with every core busy.
set -euo pipefail

PATIENCE=${E2E_PATIENCE:-120} # s

# The committed pictures the screens are compared with. sdl12-compat rounds
# the font's alpha blending differently from classic SDL (a glyph's glow may
# be a level or more apart), so text is compared exactly with pictures taken
# on the runtime under test.
EXPECTED=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/expected${ZELVO_LD_LIBRARY_PATH:+/sdl12-compat}

GAME_PID=""
GAME_DIR=""
WIN=""

fail() {
    echo "failed: $*"
    [ -n "$GAME_DIR" ] && { echo "--- stdout"; cat "$GAME_DIR/out" 2>/dev/null || true;
                             echo "--- stderr"; cat "$GAME_DIR/err" 2>/dev/null || true; }
    [ -n "$GAME_PID" ] && kill -9 "$GAME_PID" 2>/dev/null || true
    exit 1
}

# Polls a command every 0.1 s until it succeeds; gives up after PATIENCE.
wait_for() { # command...
    local deadline=$((SECONDS + PATIENCE))
    while [ "$SECONDS" -lt "$deadline" ]; do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# Starts the game in a fresh working directory that holds the artwork.
# Extra arguments are NAME=value settings for its environment. With
# CLOCK=frozen the game's wall clock stands still (frozen_clock.cpp).
start_game() {
    GAME_DIR=$(mktemp -d -p "$WORK" game.XXXXXX)
    ln -s "$SRC/img" "$GAME_DIR/img"
    [ -n "${SCORES_FILE:-}" ] && cp "$SCORES_FILE" "$GAME_DIR/scores.dat"
    local clock=()
    if [ "${CLOCK:-}" = frozen ]; then
        # A preloaded library comes before the sanitizer runtime, which then
        # has to be told that this order is meant.
        clock=(LD_PRELOAD="$FROZEN_CLOCK"
               ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0")
    fi
    # The game alone runs on the SDL runtime under test, not the tools around it.
    (cd "$GAME_DIR" &&
        exec env "${clock[@]}" "$@" \
            ${ZELVO_LD_LIBRARY_PATH:+LD_LIBRARY_PATH="$ZELVO_LD_LIBRARY_PATH"} \
            "$ZELVO" >out 2>err) &
    GAME_PID=$!
}

game_window() { xdotool search --name '^Zelvo' | head -n 1 | grep .; }

# Waits for the game's window and remembers it in WIN.
wait_window() {
    wait_for game_window || fail "no game window appeared"
    WIN=$(game_window)
    wait_for xwininfo -id "$WIN" || fail "window $WIN cannot be inspected"
}

# Waits for the game to end and stores its exit status in GAME_STATUS.
wait_exit() {
    wait_for bash -c "! kill -0 $GAME_PID" || fail "the game did not end"
    set +e
    wait "$GAME_PID"
    GAME_STATUS=$?
    set -e
    GAME_PID=""
    # A sanitized game reports what it found on standard error.
    if grep -Eq 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$GAME_DIR/err"; then
        fail "the sanitizers reported a fault"
    fi
}

caption() { xprop -id "$WIN" WM_NAME | sed -n 's/^WM_NAME(STRING) = "\(.*\)"$/\1/p'; }

window_size() { xwininfo -id "$WIN" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }

# Presses keys in the game's window (X key names: Return, Escape, Down, p, ...).
# KEY_DELAY sets the ms between two keys.
keys() {
    xdotool windowfocus --sync "$WIN" 2>/dev/null || true
    xdotool key --delay "${KEY_DELAY:-60}" "$@"
}

# Moves the pointer to (x, y) in the window, optionally clicking.
point() { xdotool mousemove --window "$WIN" "$1" "$2"; }
click() { point "$1" "$2"; xdotool click 1; }

# Saves a screenshot of the game window as $WORK/NAME.png.
shot() { import -window "$WIN" "$WORK/$1.png"; }

# The number of pixels in which two pictures differ.
differing_pixels() { compare -metric AE "$1" "$2" null: 2>&1 || true; }

# Paints rectangles ("x0,y0 x1,y1", inclusive) of a picture in magenta, so
# that two pictures can be compared outside them.
masked() { # picture, output, rectangle...
    local in=$1 out=$2
    shift 2
    local draw=()
    for rect in "$@"; do
        draw+=(-draw "rectangle $rect")
    done
    convert "$in" -alpha off -fill '#FF00FF' "${draw[@]}" "$out"
}

# Polls screenshots until the window shows `expected` (a picture file)
# exactly; with MASK set (rectangles separated by ";"), exactly outside those
# rectangles.
wait_screen() { # name, expected picture, seconds
    local name=$1 expected=$2 seconds=${3:-$PATIENCE}
    local rects=()
    [ -n "${MASK:-}" ] && IFS=';' read -r -a rects <<<"$MASK"
    local want=$expected got=$WORK/$name.png
    if [ ${#rects[@]} -gt 0 ]; then
        want=$WORK/$name-expected-masked.png
        got=$WORK/$name-masked.png
        masked "$expected" "$want" "${rects[@]}"
    fi
    local deadline=$((SECONDS + seconds))
    while :; do
        shot "$name"
        [ ${#rects[@]} -gt 0 ] && masked "$WORK/$name.png" "$got" "${rects[@]}"
        [ "$(differing_pixels "$got" "$want")" = "0" ] && return 0
        [ "$SECONDS" -lt "$deadline" ] || break
        sleep 0.25
    done
    fail "the window never showed $(basename "$expected"): $(differing_pixels "$got" "$want") pixels differ (see $name.png)"
}

expect_eq() { # actual, expected, what
    [ "$1" = "$2" ] || fail "$3: expected '$2', got '$1'"
}

# The start menu as the game must show it: the menu picture with the cursor
# beside item `index`. Written once per journey as $WORK/menu-INDEX.png.
menu_picture() { # index
    local out="$WORK/menu-$1.png"
    [ -f "$out" ] || convert "$SRC/img/start.bmp" \
        \( "$SRC/img/cursor.bmp" -transparent '#FF00FF' \) \
        -geometry "+250+$((170 + 70 * $1))" -composite "$out"
    echo "$out"
}

# A text screen as the game must show it: the menu picture, the black panel
# and on it the committed picture NAME.png in EXPECTED (the panel's 586 x 370
# pixels). Written once per journey as $WORK/panel-NAME.png.
panel_picture() { # name
    local out="$WORK/panel-$1.png"
    [ -f "$out" ] || convert "$SRC/img/start.bmp" "$EXPECTED/$1.png" \
        -geometry +35+82 -composite "$out"
    echo "$out"
}

# The colour of one pixel of a screenshot, as ImageMagick names it.
pixel() { # name, x, y
    convert "$WORK/$1.png" -format "%[pixel:p{$2,$3}]" info:
}

# True while the window shows a black text panel (options, credits, high scores).
panel_shown() {
    shot panel
    [ "$(pixel panel 600 440)" = "srgb(0,0,0)" ] && [ "$(pixel panel 40 90)" = "srgb(0,0,0)" ]
}

# Writes a table file of eight rows "name score" given as arguments.
scores_file() { # file, name score ... (eight pairs)
    local file=$1
    shift
    : >"$file"
    while [ $# -gt 0 ]; do
        local name=$1 score=$2
        shift 2
        # 256 name bytes, zero padded, then the score big-endian.
        { printf '%s' "$name"; head -c $((256 - ${#name})) /dev/zero
          printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' \
              $(((score >> 24) & 255)) $(((score >> 16) & 255)) \
              $(((score >> 8) & 255)) $((score & 255)))"; } >>"$file"
    done
}

# The pixels of a picture whatever its file format: a digest of its RGB values.
pixels_id() { convert "$1" -alpha off rgb:- | md5sum | cut -d ' ' -f 1; }

# The nine pictures a piece's block can show, as pixel digests.
BLOCK_COLOURS="yellow orange ltblue dblue purple pink gray red green"
block_ids() {
    local colour
    for colour in $BLOCK_COLOURS; do
        pixels_id "$SRC/img/block_$colour.bmp"
    done
}

# True when the 32 x 16 cell at (x, y) of screenshot NAME shows one of the
# nine block pictures.
shows_block() { # name, x, y
    local cell="$WORK/$1-cell-$2-$3.png"
    convert "$WORK/$1.png" -crop "32x16+$2+$3" +repage "$cell"
    [ -n "${BLOCK_IDS:-}" ] || BLOCK_IDS=$(block_ids)
    grep -qx "$(pixels_id "$cell")" <<<"$BLOCK_IDS"
}

# Where the game screen shows what a random game decides: the column the
# piece falls in, and the three cells of the preview box.
PIECE_COLUMN="281,95 312,366"
PREVIEW_BOX="510,200 541,247"

# The game screen of a fresh game as it must look in everything but the
# piece's column and the preview: the game's backdrop with an empty board and
# over it the committed top band NAME.png in EXPECTED (640 x 90 pixels: the pause
# line and the score line). Written once per journey as $WORK/game-NAME.png.
game_picture() { # name
    local out="$WORK/game-$1.png"
    [ -f "$out" ] || convert "$SRC/img/gamebg.bmp" "$EXPECTED/$1.png" \
        -geometry +0+0 -composite "$out"
    echo "$out"
}
