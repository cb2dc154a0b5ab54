#!/usr/bin/env bash
# The browser journeys: pictures of the desktop game's screens as references,
# then the built page in headless Chromium (journey.py), and the page on
# phones, with pads and offline (devices.py), whose recording the desktop
# game ZELVO replays.
# Usage: run.sh SCREEN_PICTURE ZELVO SOURCE_DIR PAGE_DIR
set -euo pipefail
PICTURE=$(realpath "$1")
ZELVO=$(realpath "$2")
SRC=$(realpath "$3")
PAGE=$(realpath "$4")
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
export WORK SRC

shopt -s nullglob
wasm=("$PAGE"/Zelvo.*.wasm)
[ -f "$PAGE/index.html" ] && [ ${#wasm[@]} -eq 1 ] || { echo "no page built in $PAGE"; exit 1; }

# What a visit fetches, compressed as web servers send it, stays under 1 MB
# (devices.py measures what the browser really receives).
served=("$PAGE"/index.html "$PAGE"/Zelvo.*.{js,wasm,data} "$PAGE"/sw.js
    "$PAGE"/manifest.webmanifest "$PAGE"/icons/zelvo-*.*.png)
raw=$(cat "${served[@]}" | wc -c)
packed=$(for f in "${served[@]}"; do gzip -9c "$f" | wc -c; done | awk '{s += $1} END {print s}')
echo "page: $raw bytes, $packed compressed"
[ "$packed" -lt 1048576 ] || { echo "failed: the page is over 1 MB compressed"; exit 1; }

# The same reference pictures as the desktop journeys, and the desktop game's
# own first frames of the options and credits screens.
source "$SRC/tests/e2e/lib.sh"
mkdir "$WORK/desktop" "$WORK/refs"
ln -s "$SRC/img" "$WORK/desktop/img"
rgb() { convert "$1" -depth 8 "rgb:$WORK/refs/$2.rgb"; }
rgb "$SRC/img/intro.bmp" intro
for i in 0 1 2 3; do rgb "$(menu_picture "$i")" "menu-$i"; done
for screen in 2:menu 3:options 4:credits; do
    (cd "$WORK/desktop" &&
        SDL_VIDEODRIVER=dummy "$PICTURE" "${screen%%:*}" "$WORK/${screen#*:}.bmp" >/dev/null)
done
rgb "$WORK/options.bmp" options
rgb "$WORK/credits.bmp" credits
# The desktop game's own menu and the composed reference agree, so all of
# them show the desktop as it is.
convert "$WORK/menu.bmp" -depth 8 "rgb:$WORK/menu.rgb"
cmp -s "$WORK/menu.rgb" "$WORK/refs/menu-0.rgb" ||
    fail "the desktop game's menu differs from the composed menu picture"

# The devices journey rebuilds the page it plays: it gets a copy.
cp -r "$PAGE" "$WORK/page"
if /usr/bin/python3 "$HERE/journey.py" "$PAGE" "$WORK/refs" "$SRC/tests/replays" &&
    /usr/bin/python3 "$HERE/devices.py" "$WORK/page" "$WORK/refs" "$SRC/tests/replays" \
        "$ZELVO" "$WORK/desktop"; then
    rm -rf "$WORK"
else
    echo "references and the last canvas kept in $WORK"
    exit 1
fi
