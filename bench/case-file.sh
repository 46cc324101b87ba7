#!/usr/bin/env bash
# readTestFile over test files as users hold them (the 83 generated files,
# 8 bytes to 724 KB, and one-record files such as a hand-made case) against a
# plain read of the same bytes plus decoding them into the same structs, in
# the same run; prints the ratio and exits with 1 when it misses 1.2.
# Usage: bench/case-file.sh BUILD_DIR [ROUNDS] (e.g. build/release)
set -euo pipefail

build=${1:?usage: bench/case-file.sh BUILD_DIR [ROUNDS]}
rounds=${2:-200}
generator=$build/install/bin/cpu-probe-gen
[ -x "$generator" ] || generator=$build/cpu-probe-gen/cpu-probe-gen
bench=$build/bench/case-file/case-file-read-bench
for tool in "$generator" "$bench"; do
    if [ ! -x "$tool" ]; then
        echo "case-file bench: $tool is missing; build the release preset first" >&2
        exit 1
    fi
done
generator=$(cd "$(dirname "$generator")" && pwd)/$(basename "$generator")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tests/cpu/input" "$work/small"
(cd "$work" && "$generator")
# One-record files: the count and the first record of each generated file.
for file in "$work"/tests/cpu/input/*; do
    head -c 140 "$file" | tail -c 132 >"$work/record"
    { printf '\001\000\000\000\000\000\000\000'; cat "$work/record"; } >"$work/small/$(basename "$file")"
done
rm "$work/record"
status=0
"$bench" "$work/tests/cpu/input" "$rounds" || status=1
"$bench" "$work/small" "$rounds" || status=1
exit $status
