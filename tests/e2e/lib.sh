# Helpers for the journeys: start the game, find its window, press keys,
# take screenshots and judge them. Every wait polls with a time-out.
set -euo pipefail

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

# Polls a command every 0.1 s until it succeeds or `seconds` pass.
wait_for() { # seconds, command...
    local tries=$(($1 * 10))
    shift
    for _ in $(seq "$tries"); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# Starts the game in a fresh working directory that holds the artwork.
# Extra arguments are NAME=value settings for its environment.
start_game() {
    GAME_DIR=$(mktemp -d -p "$WORK" game.XXXXXX)
    ln -s "$SRC/img" "$GAME_DIR/img"
    [ -n "${SCORES_FILE:-}" ] && cp "$SCORES_FILE" "$GAME_DIR/scores.dat"
    # The game alone runs on the SDL runtime under test, not the tools around it.
    (cd "$GAME_DIR" &&
        exec env "$@" ${ZELVO_LD_LIBRARY_PATH:+LD_LIBRARY_PATH="$ZELVO_LD_LIBRARY_PATH"} \
            "$ZELVO" >out 2>err) &
    GAME_PID=$!
}

game_window() { xdotool search --name '^Zelvo' | head -n 1 | grep .; }

# Waits for the game's window and remembers it in WIN.
wait_window() {
    wait_for 10 game_window || fail "no game window appeared"
    WIN=$(game_window)
    wait_for 5 xwininfo -id "$WIN" || fail "window $WIN cannot be inspected"
}

# Waits for the game to end and stores its exit status in GAME_STATUS.
wait_exit() { # seconds
    wait_for "${1:-10}" bash -c "! kill -0 $GAME_PID" || fail "the game did not end"
    set +e
    wait "$GAME_PID"
    GAME_STATUS=$?
    set -e
    GAME_PID=""
}

caption() { xprop -id "$WIN" WM_NAME | sed -n 's/^WM_NAME(STRING) = "\(.*\)"$/\1/p'; }

window_size() { xwininfo -id "$WIN" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }

# Presses keys in the game's window (X key names: Return, Escape, Down, p, ...).
keys() {
    xdotool windowfocus --sync "$WIN" 2>/dev/null || true
    xdotool key --delay 60 "$@"
}

# Moves the pointer to (x, y) in the window, optionally clicking.
point() { xdotool mousemove --window "$WIN" "$1" "$2"; }
click() { point "$1" "$2"; xdotool click 1; }

# Saves a screenshot of the game window as $WORK/NAME.png.
shot() { import -window "$WIN" "$WORK/$1.png"; }

# The number of pixels in which two pictures differ.
differing_pixels() { compare -metric AE "$1" "$2" null: 2>&1 || true; }

# Polls screenshots until the window shows `expected` (a picture file) exactly.
wait_screen() { # name, expected picture, seconds
    local name=$1 expected=$2 seconds=${3:-10}
    for _ in $(seq $((seconds * 4))); do
        shot "$name"
        [ "$(differing_pixels "$WORK/$name.png" "$expected")" = "0" ] && return 0
        sleep 0.25
    done
    fail "the window never showed $(basename "$expected"): $(differing_pixels "$WORK/$name.png" "$expected") pixels differ (see $name.png)"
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
