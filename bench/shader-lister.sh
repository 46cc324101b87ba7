#!/usr/bin/env bash
# Times shader-lister (all three sections) on gsh files of about 1, 4, 16 and
# 64 MB built from the compiled fixtures, with its output sent to /dev/null, to
# a pipe (`| cat >/dev/null`) and to a file, each against `od -An -tx4 -v` on
# the same file and output in the same run, and reports its peak memory.
# Aims: at most 1.0 of od to /dev/null, 2.0 to a pipe, 1.5 to a file; time
# linear in the input; peak memory under the file size plus 16 MB.
#   bench/shader-lister.sh BUILD_DIR    (a release build, tools installed)
# SHADER_LISTER_BENCH_MB="1 4" limits the sizes.
set -euo pipefail

build=${1:?usage: bench/shader-lister.sh BUILD_DIR}
lister=$build/install/bin/shader-lister
helper=$build/bench/shader-lister/shader-lister-bench
fixtures=$(cd "$(dirname "$0")/../shader-lister/fixtures" && pwd)
sizes=${SHADER_LISTER_BENCH_MB:-1 4 16 64}
runs=3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Best time of $runs for one command and output; prints "seconds peak-kilobytes".
best() {
    local output=$1
    shift
    local best_time="" best_kb=0
    for _ in $(seq "$runs"); do
        read -r seconds kb status < <("$helper" measure "$output" "$@")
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

echo "shader-lister benchmark (best of $runs; ratio = shader-lister / od on the same file and output)"
printf '%8s  %-9s %9s %9s %7s %6s %-5s %s\n' size output od lister ratio aim "" "peak memory"
failed=0
per_mb=()
for mb in $sizes; do
    file=$work/fixtures-$mb.gsh
    "$helper" generate-fixtures "$file" "$mb" \
        5:"$fixtures/vs_transform.words" 7:"$fixtures/ps_loop.words" 7:"$fixtures/ps_texture.words" \
        7:"$fixtures/ps_nested.words" 5:"$fixtures/vs_math.words" >/dev/null
    size=$(stat -c %s "$file")
    limit_kb=$(((size + 16 * 1024 * 1024) / 1024))
    for output in null pipe file; do
        case $output in
        null) aim=1.0; target=null ;;
        pipe) aim=2.0; target=pipe ;;
        file) aim=1.5; target=file:$work/out.txt ;;
        esac
        read -r od_time _ < <(best "$target" od -An -tx4 -v "$file")
        read -r lister_time lister_kb < <(best "$target" "$lister" "$file")
        ratio=$(awk -v od="$od_time" -v sl="$lister_time" 'BEGIN { printf "%.2f", sl / od }')
        verdict=ok
        if awk -v r="$ratio" -v a="$aim" 'BEGIN { exit !(r > a) }'; then
            verdict=OVER
            failed=1
        fi
        memory="$lister_kb KB of $limit_kb KB allowed"
        if [ "$lister_kb" -gt "$limit_kb" ]; then
            memory="$memory OVER"
            failed=1
        fi
        printf '%6d MB  %-9s %8.3fs %8.3fs %7s %6s %-5s %s\n' "$mb" "$output" "$od_time" "$lister_time" "$ratio" \
            "$aim" "$verdict" "$memory"
        [ "$output" = null ] && per_mb+=("$(awk -v t="$lister_time" -v s="$size" 'BEGIN { printf "%.4f", t / (s / 1048576) }')")
    done
    rm -f "$work/out.txt"
done
echo "shader-lister seconds per MB to /dev/null, by size: ${per_mb[*]} (linear time keeps these level)"
if [ "$failed" != 0 ]; then
    echo "shader-lister benchmark: an aim was missed"
fi
