#!/usr/bin/env bash
# fuzz/coverage.sh [SECONDS [SEED...]]: runs the shader target for SECONDS
# (300 by default) with the structure-aware mutator and, at the same time,
# with libFuzzer's plain mutations, both from the same seeds (all of
# fuzz/corpus/shader-lister by default), then replays each corpus through a
# build with clang's source coverage and prints the line coverage of
# latte/shadir/ for both.
set -euo pipefail

cd "$(dirname "$0")/.."

seconds=${1:-300}
shift || true
seeds=("$@")
root=$(pwd)/build/fuzz
out=$root/coverage-comparison-chosen-seeds
if [ ${#seeds[@]} -eq 0 ]; then
    seeds=(fuzz/corpus/shader-lister/*)
    out=$root/coverage-comparison
fi
coverage=$(pwd)/build/fuzz-coverage

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target fuzz-shader-lister fuzz-shader-lister-plain
# The same sources with source coverage instead of the sanitizers.
cmake --preset fuzz -B "$coverage" \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link -fprofile-instr-generate -fcoverage-mapping" \
    -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
cmake --build "$coverage" -j "$(nproc)" --target fuzz-shader-lister-plain

rm -rf "$out"
mkdir -p "$out/seeds"
cp "${seeds[@]}" "$out/seeds/"
for mode in structured plain; do
    mkdir -p "$out/$mode/corpus"
    binary=$root/fuzz-shader-lister
    if [ "$mode" = plain ]; then
        binary=$root/fuzz-shader-lister-plain
    fi
    # Room for programs nested deeper than the structuring allows (256 levels),
    # and time for the large listings such inputs make.
    "$binary" -max_total_time="$seconds" -max_len=8192 -timeout=5 -rss_limit_mb=2048 -close_fd_mask=1 -print_final_stats=1 \
        "$out/$mode/corpus" "$out/seeds" >"$out/$mode/fuzz.log" 2>&1 &
done
wait

for mode in structured plain; do
    LLVM_PROFILE_FILE="$out/$mode/replay.profraw" "$coverage/fuzz-shader-lister-plain" -runs=0 -close_fd_mask=1 \
        "$out/$mode/corpus" >"$out/$mode/replay.log" 2>&1
    llvm-profdata-14 merge -sparse "$out/$mode/replay.profraw" -o "$out/$mode/replay.profdata"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$mode/fuzz.log")
    echo "== $mode mutation: $runs executions in $seconds s from ${#seeds[@]} seeds," \
        "$(ls "$out/$mode/corpus" | wc -l) corpus inputs"
    llvm-cov-14 report "$coverage/fuzz-shader-lister-plain" -instr-profile="$out/$mode/replay.profdata" \
        latte/shadir/ | sed 's|.*/latte/shadir/|latte/shadir/|'
done
