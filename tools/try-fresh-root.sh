#!/usr/bin/env bash
# Tries Zelvo as a newcomer would, in a fresh minimal Debian 12 root made by
# debootstrap, with the game's window on an Xvfb server of this machine.
#
#   tools/try-fresh-root.sh package DEB [BOARD_DEB]
#                                         install the package, play as a user;
#                                         with the board's package, start the
#                                         board as its service would and ask it
#                                         on loopback; then purge them
#   tools/try-fresh-root.sh play          clone this repository's HEAD and run
#                                         ./dev play, first as a user without
#                                         sudo, then as root
#
# Needs root, debootstrap, xvfb-run, xdotool and ImageMagick. Screenshots,
# the game's output and the log go to build/try-MODE/. ZELVO_TRY_BASE names
# an existing minimal root to copy instead of downloading one;
# ZELVO_TRY_KEEP=1 keeps the root afterwards.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-}
case "$mode" in
package)
    deb=$(realpath "${2:?usage: try-fresh-root.sh package DEB [BOARD_DEB]}")
    board_deb=${3:+$(realpath "$3")}
    ;;
play) ;;
*)
    echo "usage: tools/try-fresh-root.sh package DEB [BOARD_DEB] | play" >&2
    exit 2
    ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "This needs root (debootstrap and chroot)." >&2; exit 1; }
for c in debootstrap xvfb-run xauth xdotool import curl; do
    command -v "$c" >/dev/null || {
        echo "$c is missing; as root: apt-get install debootstrap xvfb xauth xdotool imagemagick curl" >&2
        exit 1
    }
done

# The whole trial runs under its own X server. Without access control the
# game inside the root needs no copy of an authority file.
if [ -z "${ZELVO_TRY_XVFB:-}" ]; then
    exec env ZELVO_TRY_XVFB=1 xvfb-run -a -s "-ac -nolisten tcp -noreset -screen 0 1024x768x24" \
        "$0" "$@"
fi

out=$src/build/try-$mode
rm -rf "$out"
mkdir -p "$out"
log=$out/log
: >"$log"
dir=$(mktemp -d /tmp/zelvo-try.XXXXXX)
root=$dir/root
game=""
board=""

# Unmounts before removing: the root holds a bind mount of the X socket folder.
cleanup() {
    [ -n "$game" ] && kill -9 "$game" 2>/dev/null
    [ -n "$board" ] && kill -9 "$board" 2>/dev/null
    for m in "$root/tmp/.X11-unix" "$root/proc"; do
        mountpoint -q "$m" 2>/dev/null && umount "$m"
    done
    if grep -q " $dir/" /proc/mounts; then
        echo "still mounted under $dir; not removed"
    elif [ -z "${ZELVO_TRY_KEEP:-}" ]; then
        rm -rf "$dir"
    else
        echo "the root is kept in $root"
    fi
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*"
    for f in out err; do
        [ -s "$out/$f" ] && { echo "--- game std$f"; tail -n 30 "$out/$f"; }
    done
    exit 1
}

# Runs one step with its output in the log, shown when it fails.
step() { # description, command...
    local description=$1
    shift
    echo "== $description"
    echo "== $description" >>"$log"
    "$@" >>"$log" 2>&1 || fail "$description; the end of $log:$(echo; tail -n 30 "$log")"
}
in_root() { chroot "$root" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
size() { du -sxm "$root" | cut -f 1; }
# A command, not a function, so that a game started in the background is the
# process whose id $! gives.
as_player=(chroot --userspec=player:player "$root" env -i HOME=/home/player USER=player
           PATH=/usr/local/bin:/usr/bin:/bin:/usr/games DISPLAY="$DISPLAY")

window() { xdotool search --name '^Zelvo' 2>/dev/null | head -n 1 | grep .; }
shot() { import -window "$(window)" "$out/$1.png"; }
differing() { compare -metric AE "$1" "$2" null: 2>&1 || true; }

# Watches a started game show the intro and then hand over to the start menu,
# which must match the artwork exactly; then ends the game as a window manager
# would at logout.
judge_game() { # seconds to wait for the window
    local started=$SECONDS
    until window >/dev/null; do
        kill -0 "$game" 2>/dev/null || fail "the game ended before its window appeared"
        [ $((SECONDS - started)) -lt "$1" ] || fail "no game window after $1 s"
        sleep 0.1
    done
    echo "the window appeared after about $((SECONDS - started)) s"
    shot intro
    echo "intro: $(differing "$out/intro.png" "$src/img/intro.bmp") of 307200 pixels" \
        "differ from img/intro.bmp (it dissolves into the menu)"
    convert "$src/img/start.bmp" \( "$src/img/cursor.bmp" -transparent '#FF00FF' \) \
        -geometry +250+170 -composite "$out/menu-expected.png"
    # The intro hands over by itself; a key here could race that hand-over.
    started=$SECONDS
    until shot menu && [ "$(differing "$out/menu.png" "$out/menu-expected.png")" = 0 ]; do
        [ $((SECONDS - started)) -lt 120 ] ||
            fail "the start menu never showed (see $out/menu.png)"
        sleep 0.25
    done
    echo "the intro handed over to the start menu, shown exactly"
    kill -TERM "$game"
    wait "$game"
    echo "the game ended with status $?"
    game=""
}

# Installs the board's package and runs the board as its unit says: the
# unit's command line with its settings file, as a user of its own with the
# state folder as its only writable place (a chroot has no systemd to make the
# dynamic user), on a free loopback port; then asks it over HTTP from outside
# the root, lets the installed game verify a recorded game there, and ends it
# with SIGTERM as systemd would.
try_board() {
    cp "$board_deb" "$root/tmp/"
    step "apt-get install ./$(basename "$board_deb")" in_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y "/tmp/$(basename "$board_deb")"
    step "adding the service's user zelvo-board" in_root useradd --system --no-create-home \
        --shell /usr/sbin/nologin zelvo-board
    in_root install -d -o zelvo-board -g zelvo-board -m 0700 /var/lib/zelvo-board
    local unit=$root/lib/systemd/system/zelvo-board.service command port
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    command=$(sed -n 's/^ExecStart=//p' "$unit")
    echo "== the unit's command: $command"
    # The settings file says where to listen; this trial takes a free port.
    chroot --userspec=zelvo-board:zelvo-board "$root" env -i PATH=/usr/bin:/bin bash -c \
        "set -a; . /etc/zelvo-board/zelvo-board.conf; ZELVO_BOARD_LISTEN=127.0.0.1:$port; exec ${command//\$\{ZELVO_BOARD_LISTEN\}/\$ZELVO_BOARD_LISTEN}" \
        >"$out/board.out" 2>"$out/board.err" &
    board=$!
    local started=$SECONDS
    until curl -sf "http://127.0.0.1:$port/api/seed" >"$out/seed.json" 2>/dev/null; do
        kill -0 "$board" 2>/dev/null || fail "the board ended: $(cat "$out/board.err")"
        [ $((SECONDS - started)) -lt 30 ] || fail "the board did not answer within 30 s"
        sleep 0.2
    done
    echo "GET /api/seed: $(cat "$out/seed.json")"
    grep -q '"seed":' "$out/seed.json" || fail "no seed in the answer"
    curl -s -D "$out/headers" -o "$out/board.html" "http://127.0.0.1:$port/"
    grep -qi '^content-security-policy:' "$out/headers" || fail "the board page has no CSP"
    echo "GET /: $(head -n 1 "$out/headers" | tr -d '\r'), with a Content-Security-Policy"
    cp "$src/tests/replays/skip-triple-pause-quit.rep" "$root/tmp/game.rep"
    chmod 0644 "$root/tmp/game.rep"
    chroot --userspec=zelvo-board:zelvo-board "$root" env -i PATH=/usr/bin:/bin \
        /usr/lib/games/zelvo/Zelvo --verify /tmp/game.rep >"$out/verify.json" 2>&1
    echo "the installed game, as the board's user: $(cat "$out/verify.json")"
    grep -q '"verdict": *"ok"' "$out/verify.json" || fail "the installed game did not verify"
    kill -TERM "$board"
    wait "$board"
    local status=$?
    board=""
    echo "the board ended on SIGTERM with status $status"
    [ "$status" -eq 0 ] || fail "the board's status was $status: $(tail -n 5 "$out/board.err")"
    echo "its log:"
    sed 's/^/    /' "$out/board.err"
}

if [ -n "${ZELVO_TRY_BASE:-}" ]; then
    step "copying the minimal root $ZELVO_TRY_BASE" cp -a "$ZELVO_TRY_BASE" "$root"
else
    step "debootstrap --variant=minbase bookworm (with git)" \
        debootstrap --variant=minbase --include=git bookworm "$root" http://deb.debian.org/debian
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
step "adding the user player (no sudo)" in_root useradd -m -s /bin/bash player
set +e

if [ "$mode" = package ]; then
    before=$(size)
    cp "$deb" "$root/tmp/"
    step "apt-get update" in_root apt-get update
    step "apt-get install ./$(basename "$deb")" in_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y "/tmp/$(basename "$deb")"
    echo "the root grew from $before MB to $(size) MB"
    echo "== zelvo, started by the user player"
    "${as_player[@]}" zelvo >"$out/out" 2>"$out/err" &
    game=$!
    judge_game 30
    data=$root/home/player/.local/share/zelvo
    echo "the per-user folder of player:"
    ls -ln "$data" | tail -n +2 | sed 's/^/    /'
    [ "$(stat -c %s "$data/scores.dat" 2>/dev/null)" = 2080 ] || fail "no 2080-byte scores.dat in $data"
    if [ -n "$board_deb" ]; then
        try_board
        step "apt-get purge zelvo-board" in_root apt-get purge -y zelvo-board
        [ ! -e "$root/usr/bin/zelvo-board" ] || fail "/usr/bin/zelvo-board is still there"
    fi
    step "apt-get purge zelvo" in_root apt-get purge -y zelvo
    [ ! -e "$root/usr/games/zelvo" ] || fail "/usr/games/zelvo is still there"
    [ -f "$data/scores.dat" ] || fail "removing the package removed $data/scores.dat"
    echo "after the purge the per-user folder and its scores.dat are still there"
else
    git clone -q --no-local "$src" "$root/home/player/zelvo"
    in_root chown -R player:player /home/player/zelvo
    echo "== ./dev play as the user player, without sudo"
    "${as_player[@]}" bash -c 'cd ~/zelvo && ./dev play' >"$out/user.out" 2>&1
    status=$?
    sed 's/^/    /' "$out/user.out"
    echo "exit status $status"
    [ "$status" -ne 0 ] && grep -q '^    apt-get update && apt-get install -y ' "$out/user.out" &&
        ! grep -q 'command not found' "$out/user.out" || fail "the user was not told what to run"
    before=$(size)
    echo "== ./dev play as root (the window is awaited for up to 40 minutes)"
    chroot "$root" env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        DISPLAY="$DISPLAY" bash -c 'cd /home/player/zelvo && exec ./dev play' >"$out/out" 2>"$out/err" &
    game=$!
    judge_game 2400
    grep -v '^\[' "$out/out" | sed 's/^/    /'
    echo "build lines: $(grep -c '^\[' "$out/out"); all lines of standard output: $(wc -l <"$out/out")"
    echo "the root grew from $before MB to $(size) MB"
    for p in clang xvfb libgtest-dev imagemagick lintian; do
        [ "$(in_root dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ] ||
            fail "$p was installed for playing"
    done
    echo "none of clang, xvfb, libgtest-dev, imagemagick, lintian is installed"
fi
echo "== passed; screenshots in build/try-$mode/"
