#!/usr/bin/env bash
# fuzz/line-coverage.sh TARGET CORPUS [PATH...]: replays a corpus through the
# target built with source coverage (build/fuzz-coverage) and prints
# llvm-cov's report of the project's files it reaches, or of the given paths
# (such as latte/shadir/).
set -euo pipefail

cd "$(dirname "$0")/.."

if [ $# -lt 2 ]; then
    echo "Usage: fuzz/line-coverage.sh TARGET CORPUS [PATH...]"
    exit 1
fi
target=$1
corpus=$(cd "$2" && pwd)
shift 2
paths=("$@")
if [ ${#paths[@]} -eq 0 ]; then
    paths=(common cpu-probe-server cpu-probe-show latte shader-lister sockline)
fi

coverage=$(pwd)/build/fuzz-coverage
cmake --preset fuzz -B "$coverage" \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link -fprofile-instr-generate -fcoverage-mapping" \
    -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
cmake --build "$coverage" -j "$(nproc)" --target "fuzz-$target" >/dev/null

profile=$coverage/$target
mkdir -p "$profile"
LLVM_PROFILE_FILE="$profile/replay.profraw" "$coverage/fuzz-$target" -runs=0 -close_fd_mask=1 "$corpus" \
    >"$profile/replay.log" 2>&1
llvm-profdata-14 merge -sparse "$profile/replay.profraw" -o "$profile/replay.profdata"
llvm-cov-14 report "$coverage/fuzz-$target" -instr-profile="$profile/replay.profdata" "${paths[@]}" |
    sed "s|$(pwd)/||"
