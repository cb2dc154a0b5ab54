#!/usr/bin/env bash
# Inspects a built Zelvo package the way a distribution would: its file list,
# control fields, stripped binary and launcher, lintian, the AppStream and
# desktop validators, and the manual page. Prints one line per check.
# Usage: check.sh zelvo_VERSION_ARCH.deb
set -uo pipefail
deb=$(realpath "$1")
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

files_match() {
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print substr($6, 2) }' | sort >"$work/files"
    diff -u "$here/files.txt" "$work/files"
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
lintian_clean() { lintian --fail-on error "$deb"; }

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

check "file list is tests/package/files.txt" files_match
check "control fields and SDL dependencies" control_fields
check "game binary stripped" binary_stripped
check "launcher names the installed game and artwork" launcher_paths
check "one version in package, changelog and metainfo" versions_agree
check "lintian without errors" lintian_clean
check "appstreamcli validate" appstream_valid
check "desktop-file-validate" desktop_valid
check "manual page renders without warnings" manual_clean
[ "$failed" -eq 0 ]
