#!/usr/bin/env bash
# Runs every fuzzer of a fuzz build for the given number of seconds, each in
# its own temporary directory (the game's globals read and write scores.dat).
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=$2
status=0
for fuzzer in "$build"/tests/fuzz/*_fuzz; do
    [ -x "$fuzzer" ] || continue
    dir=$(mktemp -d)
    echo "fuzzing $(basename "$fuzzer") for ${seconds}s"
    if ! (cd "$dir" && mkdir corpus && SDL_VIDEODRIVER=dummy "$fuzzer" corpus \
            -max_total_time="$seconds" -print_final_stats=0 >fuzz.log 2>&1); then
        tail -n 60 "$dir/fuzz.log"
        status=1
    fi
    rm -rf "$dir"
done
exit $status
