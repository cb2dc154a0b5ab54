#!/usr/bin/env bash
# tools/install-deps.sh against stand-in dpkg-query, apt-get, id and sudo on a
# bare PATH: what it installs for each purpose, what a user without root is
# told, how quiet it is, and what it shows when the package manager fails.
# Usage: install_deps_test.sh tools/install-deps.sh
set -uo pipefail
script=$(realpath "$1")
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT

# A copy of the script in a tree of its own, so its log lands there.
mkdir -p "$t/tree/tools" "$t/base" "$t/stubs"
cp "$script" "$t/tree/tools/install-deps.sh"
for c in bash dirname mkdir tail sed env cat grep; do
    ln -s "$(command -v "$c")" "$t/base/$c"
done

# dpkg-query says installed for the packages listed in $t/installed.
cat >"$t/stubs/dpkg-query" <<STUB
#!/bin/sh
for p; do last=\$p; done
grep -qx "\$last" "$t/installed" && printf 'install ok installed'
exit 0
STUB
# apt-get records its arguments, talks a lot, and fails when asked to.
cat >"$t/stubs/apt-get" <<STUB
#!/bin/sh
echo "\$*" >>"$t/apt-calls"
for i in 1 2 3 4 5; do echo "(Reading database ... \${i}0%"; done
[ ! -e "$t/apt-fails" ] || { echo "E: Unable to locate package x"; exit 100; }
STUB
cat >"$t/stubs/id" <<STUB
#!/bin/sh
cat "$t/uid"
STUB
cat >"$t/stubs/sudo" <<STUB
#!/bin/sh
echo sudo >>"$t/apt-calls"
exec "\$@"
STUB
chmod +x "$t/stubs/"*
mkdir -p "$t/nosudo"
for c in dpkg-query apt-get id; do ln -s "$t/stubs/$c" "$t/nosudo/$c"; done

source "$(dirname "$0")/expect.sh"
# Runs the script as uid $1 with or without sudo; sets output and status.
run() { # uid, stub folder (stubs = with sudo, nosudo), purpose
    echo "$1" >"$t/uid"
    rm -f "$t/apt-calls"
    output=$(PATH="$t/$2:$t/base" "$t/tree/tools/install-deps.sh" "$3" 2>&1)
    status=$?
}
play="g++ cmake ninja-build libsdl1.2-dev libsdl-image1.2-dev zlib1g-dev libseccomp-dev"

printf '%s\n' $play dpkg-dev file >"$t/installed"
run 0 stubs play
expect "nothing to do: silent, status 0" "0:" "$status:$output"
expect "nothing to do: apt-get untouched" "no" "$([ -e "$t/apt-calls" ] && echo yes || echo no)"

: >"$t/installed"
run 1000 nosudo play
expect "user without sudo: status 1" 1 "$status"
expect "user without sudo: the line to run as root" \
    "    apt-get update && apt-get install -y --no-install-recommends $play" \
    "$(echo "$output" | grep '^    apt-get')"
expect "user without sudo: apt-get untouched" "no" "$([ -e "$t/apt-calls" ] && echo yes || echo no)"

printf '%s\n' cmake >"$t/installed"
run 0 stubs play
expect "root: status 0" 0 "$status"
expect "root: only what playing needs and is missing" \
    "install --no-install-recommends g++ ninja-build libsdl1.2-dev libsdl-image1.2-dev zlib1g-dev libseccomp-dev" \
    "$(sed -n 's/.* \(install .*\)/\1/p' "$t/apt-calls")"
expect "root: three lines, apt-get's chatter in the log" 3 "$(echo "$output" | wc -l)"
expect "root: the log keeps apt-get's output" 10 "$(grep -c 'Reading database' "$t/tree/build/install-deps.log")"

run 1000 stubs package
expect "user with sudo: both apt-get runs through sudo" 2 "$(grep -c '^sudo$' "$t/apt-calls")"
run 0 stubs check
expect "check adds the test tools" yes \
    "$(grep -q 'libgtest-dev.*lintian' "$t/apt-calls" && grep -q 'dpkg-dev file' "$t/apt-calls" && echo yes)"

# ./dev test's loop: the build and its unit tests, nothing of the test lab.
: >"$t/installed"
run 0 stubs test
test_set=$(sed -n 's/.* install --no-install-recommends //p' "$t/apt-calls")
expect "test: playing's set, GoogleTest, pkg-config, Xlib and the board's libraries" \
    "$play pkg-config libgtest-dev libx11-dev libmicrohttpd-dev libcpp-httplib-dev libsqlite3-dev \
libpqxx-dev nlohmann-json3-dev libssl-dev libutf8proc-dev" "$test_set"
: >"$t/installed"
run 0 stubs board
expect "board: playing's set and the board's libraries" \
    "$play pkg-config libmicrohttpd-dev libcpp-httplib-dev libsqlite3-dev libpqxx-dev \
nlohmann-json3-dev libssl-dev libutf8proc-dev" \
    "$(sed -n 's/.* install --no-install-recommends //p' "$t/apt-calls")"
run 0 stubs check
check_set=" $(sed -n 's/.* install --no-install-recommends //p' "$t/apt-calls") "
left_out=""
for p in $test_set; do
    case "$check_set" in
    *" $p "*) ;;
    *) left_out+=" $p" ;;
    esac
done
expect "check installs all the unit tests need" "" "$left_out"
printf '%s\n' $test_set >"$t/installed"
run 1000 nosudo test
expect "test: nothing missing, nothing to say" "0:" "$status:$output"
run 1000 nosudo check
expect "check: the test lab is still missing" 1 "$status"

: >"$t/installed"
touch "$t/apt-fails"
run 0 stubs play
expect "failure: status 1" 1 "$status"
expect "failure: the log's end is shown" yes \
    "$(echo "$output" | grep -q 'E: Unable to locate package x' && echo yes)"

# No dpkg at all: say what is needed; go on only when the commands are there.
run 0 base play
expect "no dpkg, no compiler: status 1" 1 "$status"
expect "no dpkg: names the Debian packages" yes \
    "$(echo "$output" | grep -q "(Debian names): $play\$" && echo yes)"
for c in c++ cmake ninja; do ln -s "$t/stubs/id" "$t/base/$c"; done
run 0 base play
expect "no dpkg, commands present: status 0" 0 "$status"

run 0 stubs nonsense
expect "unknown purpose: status 2" 2 "$status"
[ "$failed" -eq 0 ]
