#!/bin/sh
# Runs every fuzz target of a fuzz build: first over its committed corpus
# (the seeds and every input that once made a target fail), then for SECONDS
# of fuzzing. Four targets run at a time. New inputs go to the build folder's
# fuzz-corpus, failing ones to fuzz-crashes; the committed corpus is only read.
# Fails when any target fails, after showing the end of its log.
# usage: run.sh BUILD_DIR SECONDS
set -u
build=$1
seconds=$2
corpus=$(dirname "$0")/corpus
targets="fen move pgn ini epd uci xboard book"

run_target() {
    target=$1
    work="$build/fuzz-corpus/$target"
    log="$build/fuzz-$target.log"
    mkdir -p "$work" "$build/fuzz-crashes"
    # Leak checks stay on: a fatal error hands control back without leaking.
    "$build/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$build/fuzz-crashes/$target-" "$work" "$corpus/$target" >"$log" 2>&1
}

failed=""
set -- $targets
while [ $# -gt 0 ]; do
    wave=""
    for n in 1 2 3 4; do
        [ $# -gt 0 ] || break
        run_target "$1" &
        wave="$wave $!:$1"
        shift
    done
    for job in $wave; do
        if ! wait "${job%%:*}"; then failed="$failed ${job#*:}"; fi
    done
done

for target in $targets; do
    log="$build/fuzz-$target.log"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz $target: ${runs:-?} runs"
done
for target in $failed; do
    echo "== fuzz target $target failed; the end of $build/fuzz-$target.log:"
    tail -n 40 "$build/fuzz-$target.log"
done
total=$(echo $targets | wc -w)
bad=$(echo $failed | wc -w)
echo "fuzz: $((total - bad)) passed, $bad failed"
[ -z "$failed" ]
