#!/usr/bin/env bash
# Inspects a built Zelvo package the way a distribution would: its file list,
# control fields, stripped binary and launcher, lintian, the AppStream and
# desktop validators, and the manual page; and, when given, the board's
# package: its files, its dependency on the game, its confined service and
# its manual page. Prints one line per check.
# Usage: check.sh zelvo_VERSION_ARCH.deb [zelvo-board_VERSION_ARCH.deb]
set -uo pipefail
deb=$(realpath "$1")
board_deb=${2:+$(realpath "$2")}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root" || exit 1
root=$work/root
failed=0

# Runs one named check; on failure shows what it printed.
check() { # name, command...
    local name=$1
    shift
    if "$@" >"$work/out" 2>&1; then
        echo "ok   $name"
    else
        echo "FAIL $name"
        sed 's/^/    /' "$work/out"
        failed=$((failed + 1))
    fi
}

files_match() { # package, expected list
    dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print substr($6, 2) }' | sort >"$work/files"
    diff -u "$2" "$work/files"
}

# Depends comes from dpkg-shlibdeps: both SDL runtimes must be named.
control_fields() {
    local depends
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    [ "$(dpkg-deb -f "$deb" Package)" = zelvo ] &&
        [ "$(dpkg-deb -f "$deb" Section)" = games ] &&
        [[ "$depends" == *"libsdl1.2debian ("* ]] &&
        [[ "$depends" == *"libsdl-image1.2 ("* ]]
}

binary_stripped() {
    file -L "$root/usr/lib/games/zelvo/Zelvo" | tee /dev/stderr | grep -q 'ELF.*, stripped'
}

# The launcher must name the installed game and artwork, and both must exist.
launcher_paths() {
    local game art
    game=$(sed -n 's/^exec "\(.*\)" "\$@"$/\1/p' "$root/usr/games/zelvo")
    art=$(sed -n 's/^art="\(.*\)"$/\1/p' "$root/usr/games/zelvo")
    echo "game: $game, artwork: $art"
    [ "$game" = /usr/lib/games/zelvo/Zelvo ] && [ -x "$root$game" ] &&
        [ "$art" = /usr/share/games/zelvo/img ] && [ -f "$root$art/SmallNeon.png" ]
}

# The version in the changelog and the metainfo is the package's.
versions_agree() {
    local version changelog metainfo
    version=$(dpkg-deb -f "$deb" Version)
    changelog=$(zcat "$root/usr/share/doc/zelvo/changelog.gz" | sed -n '1s/^zelvo (\([^)]*\)).*/\1/p')
    metainfo=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$root"/usr/share/metainfo/*.xml | head -n 1)
    echo "package $version, changelog $changelog, metainfo $metainfo"
    [ "$changelog" = "$version" ] && [ "$metainfo" = "$version" ]
}

# Lintian's errors fail; its warnings and notes are shown with the errors.
lintian_clean() { lintian --fail-on error "$1"; }

# The network is not consulted: screenshots and home page live on the web.
appstream_valid() { appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml; }

desktop_valid() { desktop-file-validate "$root/usr/share/applications/zelvo.desktop"; }

# man prints nothing on standard error for a page without warnings.
manual_clean() {
    local page=$root/usr/share/man/man6/zelvo.6.gz
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$work/warnings" >"$work/page"
    cat "$work/warnings"
    [ ! -s "$work/warnings" ] && grep -q 'XDG_DATA_HOME' "$work/page"
}

# The board verifies with the game of the same version, and names its libraries.
board_control() {
    local depends version
    depends=$(dpkg-deb -f "$board_deb" Depends)
    version=$(dpkg-deb -f "$deb" Version)
    echo "Depends: $depends"
    [ "$(dpkg-deb -f "$board_deb" Package)" = zelvo-board ] &&
        [[ "$depends" == "zelvo (= $version)"* ]] &&
        [[ "$depends" == *"libsqlite3-0 ("* ]] &&
        [[ "$depends" == *"libpqxx-"* ]] &&
        [ "$(dpkg-deb -f "$board_deb" Version)" = "$version" ] &&
        zcat "$root/usr/share/doc/zelvo-board/changelog.gz" | head -n 1 |
        grep -q "^zelvo-board ($version)"
}

board_stripped() {
    file -L "$root/usr/bin/zelvo-board" | tee /dev/stderr | grep -q 'ELF.*, stripped'
}

# The settings file is the administrator's: an upgrade must not overwrite it.
board_conffile() {
    dpkg-deb --ctrl-tarfile "$board_deb" | tar -xO ./conffiles | tee /dev/stderr |
        grep -qx /etc/zelvo-board/zelvo-board.conf
}

# The unit runs the installed board with the installed game, confined.
board_unit() {
    local unit=$root/lib/systemd/system/zelvo-board.service
    grep -q '^ExecStart=/usr/bin/zelvo-board .*--game /usr/lib/games/zelvo/Zelvo' "$unit" &&
        [ -x "$root/usr/bin/zelvo-board" ] && [ -x "$root/usr/lib/games/zelvo/Zelvo" ] &&
        for setting in DynamicUser=yes StateDirectory=zelvo-board ProtectSystem=strict \
            NoNewPrivileges=yes 'RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX' \
            SystemCallFilter=@system-service MemoryMax=; do
            grep -q "^$setting" "$unit" || { echo "missing: $setting"; return 1; }
        done
}

# systemd's own measure of the sandbox: 0 is sealed, 10 is none at all.
board_exposure() {
    local score
    systemd-analyze security --offline=true --root="$root" zelvo-board.service >"$work/security" 2>&1
    score=$(sed -n 's/.*Overall exposure level for zelvo-board.service: \([0-9.]*\).*/\1/p' \
        "$work/security")
    echo "exposure: ${score:-none}"
    grep '✗' "$work/security"
    [ -n "$score" ] && awk -v s="$score" 'BEGIN { exit !(s <= 2.0) }'
}

board_manual() {
    local page=$root/usr/share/man/man1/zelvo-board.1.gz
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$work/warnings" >"$work/page"
    cat "$work/warnings"
    [ ! -s "$work/warnings" ] && grep -q 'PGPASSFILE' "$work/page"
}

check "file list is tests/package/files.txt" files_match "$deb" "$here/files.txt"
check "control fields and SDL dependencies" control_fields
check "game binary stripped" binary_stripped
check "launcher names the installed game and artwork" launcher_paths
check "one version in package, changelog and metainfo" versions_agree
check "lintian without errors" lintian_clean "$deb"
check "appstreamcli validate" appstream_valid
check "desktop-file-validate" desktop_valid
check "manual page renders without warnings" manual_clean
if [ -n "$board_deb" ]; then
    dpkg-deb -x "$board_deb" "$root" || exit 1
    check "board: file list is tests/package/board-files.txt" files_match "$board_deb" \
        "$here/board-files.txt"
    check "board: depends on the same game, names its databases" board_control
    check "board: binary stripped" board_stripped
    check "board: settings kept as a conffile" board_conffile
    check "board: the unit runs the installed board confined" board_unit
    check "board: systemd-analyze security exposure at most 2.0" board_exposure
    check "board: lintian without errors" lintian_clean "$board_deb"
    check "board: manual page renders without warnings" board_manual
fi
[ "$failed" -eq 0 ]
