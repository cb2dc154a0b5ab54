#!/usr/bin/env bash
# Installs the Debian packages Zelvo needs, for one purpose:
#
#   tools/install-deps.sh play      compiler, CMake, Ninja, SDL 1.2 and SDL_image
#   tools/install-deps.sh test      playing's set, GoogleTest and what the build of
#                                   the tests needs: ./dev test's loop
#   tools/install-deps.sh package   the above and what building the .deb needs
#   tools/install-deps.sh web       playing's set and emscripten, for the browser page
#   tools/install-deps.sh check     all of that and the test lab (the default)
#   tools/install-deps.sh check-build  what the check's builds need, so that they
#                                   can start while the test lab installs
#   tools/install-deps.sh bench     all of that and Google Benchmark's compare tool
#   tools/install-deps.sh board     playing's set and the score board's libraries
#
# Installs only what is missing, nothing at all when every package is there,
# and keeps the package manager's output in build/install-deps.log, shown only
# when it fails. Exits 0 when everything is in place, 1 when something is
# missing that it cannot install (the message says what to run), 2 on a bad
# argument.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

play=(g++ cmake ninja-build libsdl1.2-dev libsdl-image1.2-dev zlib1g-dev libseccomp-dev)
package=("${play[@]}" dpkg-dev file)
# ./dev test: a build with its tests (the end-to-end journeys' helpers link
# Xlib) and the unit tests under SDL's dummy driver; no test lab, no browser.
test=("${play[@]}" pkg-config libgtest-dev libx11-dev)
# The format check, the tests, the sanitizer and fuzzer runs, the second SDL
# runtime, the benchmarks, the art generator and the package inspectors.
check=("${package[@]}" pkg-config clang libclang-rt-dev clang-format libsdl1.2-compat
       libgtest-dev libbenchmark-dev
       xvfb xdotool x11-utils imagemagick xauth libx11-dev
       libpng-dev libfreetype-dev fonts-dejavu-core
       lintian appstream desktop-file-utils man-db)
# The browser page: Debian's emscripten (it compiles against SDL 1.2's headers)
# and a Python to serve it; the check adds Debian's Chromium and the DevTools
# client of the browser journey. Nothing here downloads a browser of its own.
web=("${play[@]}" emscripten python3 brotli)
check+=(emscripten python3 brotli chromium python3-websocket)
# The check's normal build and its test of ./dev board share compiled objects.
check+=(ccache)
# The score board server: its HTTP server (libmicrohttpd) and the submit
# command's HTTP client (cpp-httplib), SQLite, PostgreSQL's client, JSON and
# crypto libraries, and utf8proc, which judges names by Unicode's tables; the check adds the PostgreSQL server its tests make
# throw-away clusters with, systemd, whose analyser measures the board
# service's sandbox, and nginx with openssl for the example proxy's test.
board=("${play[@]}" pkg-config libmicrohttpd-dev libcpp-httplib-dev libsqlite3-dev libpqxx-dev
       nlohmann-json3-dev libssl-dev libutf8proc-dev)
check+=(libmicrohttpd-dev libcpp-httplib-dev libsqlite3-dev libpqxx-dev nlohmann-json3-dev
        libssl-dev libutf8proc-dev postgresql systemd nginx openssl)
test+=(libmicrohttpd-dev libcpp-httplib-dev libsqlite3-dev libpqxx-dev nlohmann-json3-dev
       libssl-dev libutf8proc-dev)
# The check's builds (the game with its tests, the page, the sanitizers', the
# fuzzers' and the package's) need only these; the build asks where
# sdl12-compat, emscripten's stb_image and node are to add the tests that use
# them, so those come first too, with ccache, through which the normal build
# and ./dev board's share objects. The test lab installs while the builds run.
check_build=("${test[@]}" "${package[@]}" clang libclang-rt-dev clang-format libsdl1.2-compat
             emscripten python3 ccache)
# ./dev compare: Google Benchmark's compare tool and the SciPy it runs on.
bench=("${check[@]}" libbenchmark-tools python3-scipy)

# Commands that stand for each set where there is no dpkg to ask.
play_commands=(c++ cmake ninja)
test_commands=("${play_commands[@]}" pkg-config)
package_commands=("${play_commands[@]}" dpkg-shlibdeps file strip)
check_commands=("${package_commands[@]}" clang++ clang-format Xvfb xdotool xprop xwininfo import
                lintian appstreamcli desktop-file-validate man emcc chromium
                systemd-analyze)
web_commands=("${play_commands[@]}" emcc python3 brotli)

purpose=${1:-check}
case "$purpose" in
play) packages=("${play[@]}") commands=("${play_commands[@]}") what="playing" ;;
test) packages=("${test[@]}") commands=("${test_commands[@]}") what="the unit tests" ;;
package) packages=("${package[@]}") commands=("${package_commands[@]}") what="packaging" ;;
check) packages=("${check[@]}") commands=("${check_commands[@]}") what="checking" ;;
check-build) packages=("${check_build[@]}") commands=("${package_commands[@]}" clang++)
    what="the check's builds" ;;
web) packages=("${web[@]}") commands=("${web_commands[@]}") what="the browser page" ;;
bench) packages=("${bench[@]}") commands=("${check_commands[@]}") what="benchmarking" ;;
board) packages=("${board[@]}") commands=("${play_commands[@]}") what="the score board" ;;
*)
    echo "usage: tools/install-deps.sh [play | test | package | check | check-build | bench | web | board]" >&2
    exit 2
    ;;
esac
again="run ./dev $purpose again"
[ "$purpose" = package ] && again="run ./dev package again"
[ "$purpose" = check-build ] && again="run ./dev check again"

# Without dpkg and apt nothing can be installed for the user; say what is
# needed and let the build go on when the main commands are at least there.
if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
    echo "This system has no apt-get, so nothing is installed for you."
    echo "For $what, Zelvo needs these packages (Debian names): ${packages[*]}"
    absent=()
    for c in "${commands[@]}"; do
        command -v "$c" >/dev/null || absent+=("$c")
    done
    if [ ${#absent[@]} -gt 0 ]; then
        echo "Missing commands: ${absent[*]}. Install them, then $again."
        exit 1
    fi
    echo "The commands are there; the build itself will say if a library is missing."
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

command_line="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "Zelvo needs these packages for $what: ${missing[*]}"
        echo "Installing them needs root. As root, run:"
        echo "    $command_line"
        echo "then $again."
        exit 1
    fi
    sudo=(sudo)
fi

mkdir -p "$root/build"
log="$root/build/install-deps.log"
: >"$log"
# Like apt, not apt-get: the .deb files it fetched are removed once installed
# (a quarter of the growth otherwise); what was in the cache before stays.
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -o DPkg::Lock::Timeout=600
     -o APT::Keep-Downloaded-Packages=false)

# Runs one step with its output in the log; on failure shows the log's end.
step() { # description, command...
    local description=$1
    shift
    echo "   $description"
    echo "== $description" >>"$log"
    if ! "$@" >>"$log" 2>&1 </dev/null; then
        echo "Failed: $description. The end of $log:"
        tail -n 40 "$log" | sed 's/^/    /'
        [ ${#sudo[@]} -eq 0 ] || echo "As root, the same is: $command_line"
        exit 1
    fi
}

echo "== installing ${#missing[@]} packages for $what (output in build/install-deps.log)"
step "updating the package lists" "${apt[@]}" update
step "installing ${missing[*]}" "${apt[@]}" install --no-install-recommends "${missing[@]}"
