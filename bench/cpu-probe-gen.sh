#!/usr/bin/env bash
# A whole cpu-probe-gen run against copying its output directory with cp -r, in
# the same run and the same file system; prints the ratio and the generator's
# peak memory, and exits with 1 when either misses its aim.
# Usage: bench/cpu-probe-gen.sh BUILD_DIR [PARENT_DIR] (e.g. build/release
# /dev/shm for a tmpfs); the work directory is made under PARENT_DIR, by
# default under $TMPDIR or /tmp.
set -euo pipefail

build=${1:?usage: bench/cpu-probe-gen.sh BUILD_DIR [PARENT_DIR]}
parent=${2:-${TMPDIR:-/tmp}}
generator=$build/install/bin/cpu-probe-gen
[ -x "$generator" ] || generator=$build/cpu-probe-gen/cpu-probe-gen
measure=$build/bench/cpu-probe-gen/cpu-probe-gen-measure
for tool in "$generator" "$measure"; do
    if [ ! -x "$tool" ]; then
        echo "cpu-probe-gen bench: $tool is missing; build the release preset first" >&2
        exit 1
    fi
done
generator=$(cd "$(dirname "$generator")" && pwd)/$(basename "$generator")

work=$(mktemp -d "$parent/cpu-probe-gen-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tests/cpu/input"

repeats=15
best_gen=
best_copy=
peak_kb=0
for ((i = 0; i < repeats; i++)); do
    # Both sides write fresh files: the generator into an emptied directory, cp into a new one.
    find "$work/tests/cpu/input" -mindepth 1 -delete
    read -r us kb < <("$measure" "$work" "$generator")
    if [ -z "$best_gen" ] || [ "$us" -lt "$best_gen" ]; then best_gen=$us; fi
    if [ "$kb" -gt "$peak_kb" ]; then peak_kb=$kb; fi

    rm -rf "$work/copy"
    read -r us _ < <("$measure" "$work" cp -r tests/cpu/input copy)
    if [ -z "$best_copy" ] || [ "$us" -lt "$best_copy" ]; then best_copy=$us; fi
done

# The files' own sizes, not the directory's blocks.
files=$(find "$work/tests/cpu/input" -type f | wc -l)
bytes=$(find "$work/tests/cpu/input" -type f -printf '%s\n' | awk '{ sum += $1 } END { print sum }')
fs=$(stat -f -c %T "$work")
awk -v gen="$best_gen" -v copy="$best_copy" -v kb="$peak_kb" -v files="$files" -v bytes="$bytes" \
    -v repeats="$repeats" -v fs="$fs" 'BEGIN {
    printf "cpu-probe-gen: %d files, %d bytes on %s; best of %d runs\n", files, bytes, fs, repeats
    printf "  generator    %8.2f ms\n", gen / 1000
    printf "  cp -r        %8.2f ms (baseline)\n", copy / 1000
    printf "  ratio        %8.2f (aim: at most 1.20)\n", gen / copy
    printf "  peak memory  %8.1f MB (aim: under 32 MB)\n", kb / 1024
    # A missed aim fails the run, so that a regression never reads as a pass.
    if (gen / copy > 1.2 || kb >= 32 * 1024) {
        print "cpu-probe-gen benchmark: an aim was missed"
        exit 1
    }
}'
