#!/usr/bin/env bash
# The zelvo launcher, filled in with a stand-in game and artwork folder: where
# it runs the game, how it keeps the img link right, and that it leaves the
# player's table and own artwork alone.
# Usage: launcher_test.sh packaging/zelvo.in
set -uo pipefail
template=$1
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
mkdir -p "$t/art" "$t/other-art" "$t/home"

# The stand-in game reports its folder, its img link and its arguments, and
# adds a line to the table the way a finished game would change it.
cat >"$t/game" <<'GAME'
#!/bin/sh
echo "$PWD|$(readlink img)|$*"
echo played >>scores.dat
GAME
chmod +x "$t/game"
sed -e "s|@ZELVO_ART_DIR@|$t/art|" -e "s|@ZELVO_GAME@|$t/game|" "$template" >"$t/zelvo"
chmod +x "$t/zelvo"

source "$(dirname "$0")/expect.sh"
launch() { # XDG_DATA_HOME value or "-" for unset, arguments...
    local xdg=$1
    shift
    if [ "$xdg" = - ]; then
        env -u XDG_DATA_HOME HOME="$t/home" "$t/zelvo" "$@" 2>&1
    else
        env XDG_DATA_HOME="$xdg" HOME="$t/home" "$t/zelvo" "$@" 2>&1
    fi
}

data=$t/xdg/zelvo
expect "first start makes the folder and the link" "$data|$t/art|" "$(launch "$t/xdg")"
expect "arguments reach the game" "$data|$t/art|-x y" "$(launch "$t/xdg" -x y)"
expect "the table is kept between starts" "played played" "$(echo $(cat "$data/scores.dat"))"

# The files of the options are the caller's, wherever the game runs.
mkdir -p "$t/caller folder"
expect "both files of a conversion are the caller's" \
    "$data|$t/art|--convert $t/caller folder/a.rep /abs/b.rep" \
    "$(cd "$t/caller folder" && launch "$t/xdg" --convert a.rep /abs/b.rep)"
expect "a relative recording is the caller's" \
    "$data|$t/art|--record $t/caller folder/x.rep --seed 7" \
    "$(cd "$t/caller folder" && launch "$t/xdg" --record x.rep --seed 7)"
expect "every file option, ./ and ../ included" \
    "$data|$t/art|--replay $t/caller folder/./a b.rep --fast --verify $t/caller folder/../v.rep" \
    "$(cd "$t/caller folder" && launch "$t/xdg" --replay "./a b.rep" --fast --verify ../v.rep)"
expect "an absolute file and other arguments stay as they are" \
    "$data|$t/art|--record /abs/x.rep x.rep --seed 7" \
    "$(cd "$t/caller folder" && launch "$t/xdg" --record /abs/x.rep x.rep --seed 7)"
expect "an option without its file stays for the game to refuse" \
    "$data|$t/art|--fast --record" "$(cd "$t/caller folder" && launch "$t/xdg" --fast --record)"

# Links left by other installations, dead or alive, point here again.
for old in "$t/removed/img" "$t/other-art"; do
    ln -sfn "$old" "$data/img"
    expect "a link to $old is repaired" "$data|$t/art|" "$(launch "$t/xdg")"
done

rm "$data/img" && mkdir "$data/img"
expect "a real img folder is the player's and stays" "$data||" "$(launch "$t/xdg")"
expect "the player's folder is still a folder" "yes" "$([ -d "$data/img" ] && [ ! -L "$data/img" ] && echo yes)"

home_data=$t/home/.local/share/zelvo
expect "without XDG_DATA_HOME the folder is under HOME" "$home_data|$t/art|" "$(launch -)"
expect "an empty XDG_DATA_HOME counts as unset" "$home_data|$t/art|" "$(launch "")"
expect "a relative XDG_DATA_HOME is ignored" "$home_data|$t/art|" "$(cd "$t" && launch xdg)"

touch "$t/file"
expect "a folder that cannot be made stops before the game" "1" \
    "$(launch "$t/file" >/dev/null; echo $?)"

[ "$failed" -eq 0 ]
