#!/usr/bin/env bash
# Runs every fuzzer of a fuzz build for the given number of seconds, each in
# its own temporary directory (the game's globals read and write scores.dat,
# and the events fuzzer loads the artwork from img/ there). That directory is
# in memory when /dev/shm allows: replacing scores.dat by rename on a disk file
# system starts a write-back for every input. Each starts from a
# copy of its committed seeds (corpus/NAME/), so a run never changes them, and
# ends with one line: executions, their rate, and the corpus it grew.
# Usage: run.sh BUILD_DIR SECONDS [FUZZER...]   (all fuzzers when none is named)
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
status=0
fuzzers=("$build"/tests/fuzz/*_fuzz)
if [ $# -gt 0 ]; then
    fuzzers=()
    for name in "$@"; do
        fuzzers+=("$build/tests/fuzz/$name")
    done
fi
for fuzzer in "${fuzzers[@]}"; do
    [ -x "$fuzzer" ] || { echo "no fuzzer $fuzzer"; status=1; continue; }
    name=$(basename "$fuzzer")
    dir=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
    mkdir "$dir/corpus"
    if [ -d "$here/corpus/$name" ]; then
        cp "$here/corpus/$name"/* "$dir/corpus/"
    fi
    ln -s "$source_dir/img" "$dir/img"
    # Font pictures up to 256 x 32 pixels of four bytes need long inputs.
    flags=()
    [ "$name" = font_fuzz ] && flags=(-max_len=33000)
    echo "fuzzing $name for ${seconds}s from $(ls "$dir/corpus" | wc -l) seeds"
    if (cd "$dir" && SDL_VIDEODRIVER=dummy "$fuzzer" corpus "${flags[@]}" \
            -max_total_time="$seconds" -print_final_stats=1 >fuzz.log 2>&1); then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/fuzz.log")
        rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/fuzz.log")
        echo "  $runs executions, $rate per second, no findings, corpus $(ls "$dir/corpus" | wc -l) inputs"
    else
        tail -n 60 "$dir/fuzz.log"
        status=1
    fi
    rm -rf "$dir"
done
exit $status
