#!/usr/bin/env bash
# Times shader-lister on a large generated gsh file against `od -An -tx4 -v` on
# the same file, in the same run, and reports shader-lister's peak memory.
# Aims: no slower than od; peak memory under twice the file size plus 16 MB.
#   bench/shader-lister.sh BUILD_DIR    (a release build, tools installed)
set -euo pipefail

build=${1:?usage: bench/shader-lister.sh BUILD_DIR}
lister=$build/install/bin/shader-lister
helper=$build/bench/shader-lister/shader-lister-bench
megabytes=${SHADER_LISTER_BENCH_MB:-8}
runs=3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/large.gsh

echo "shader-lister benchmark: $("$helper" generate "$file" "$megabytes")"
size=$(stat -c %s "$file")

# Best of $runs for each command; prints "seconds peak-kilobytes".
best() {
    local best_time="" best_kb=0
    for _ in $(seq "$runs"); do
        read -r seconds kb status < <("$helper" measure "$@")
        if [ "$status" != 0 ]; then
            echo "$* exited with $status" >&2
            exit 1
        fi
        if [ -z "$best_time" ] || awk -v a="$seconds" -v b="$best_time" 'BEGIN { exit !(a < b) }'; then
            best_time=$seconds
        fi
        [ "$kb" -gt "$best_kb" ] && best_kb=$kb
    done
    echo "$best_time $best_kb"
}

read -r od_time _ < <(best od -An -tx4 -v "$file")
read -r lister_time lister_kb < <(best "$lister" "$file")

awk -v od="$od_time" -v sl="$lister_time" -v kb="$lister_kb" -v size="$size" 'BEGIN {
    limit = (2 * size + 16 * 1024 * 1024) / 1024
    printf "od -An -tx4 -v:      %.3f s\n", od
    printf "shader-lister:       %.3f s\n", sl
    printf "ratio (lister / od): %.2f  (aim: at most 1.00)\n", sl / od
    printf "peak memory:         %d KB of %d KB allowed (2 x %.1f MB file + 16 MB)\n", kb, limit, size / 1048576
}'
