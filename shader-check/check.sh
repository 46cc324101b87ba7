#!/usr/bin/env bash
# The execution check of shader-lister's `shader` section:
#   shader-check/check.sh BUILD_DIR [COUNT]
# generates COUNT (default 200) LLVM IR shaders, runs each through llc-14,
# shader-lister, glslang and the Vulkan software driver, and against the IR
# compiled for the host (shader-check-run), and ends with the line
#   shader-check: N passed, M failed
# Shaders that the check cannot judge are named with their reason and are
# not counted as passed. With SHADER_CHECK_STRICT=1 (as CI runs it) a
# mismatch fails the run, and so do fewer than SHADER_CHECK_MIN_PASSED
# (200) agreeing shaders.
set -euo pipefail

build=${1:?usage: check.sh BUILD_DIR [COUNT]}
count=${2:-200}
build=$(cd "$build" && pwd)
runner=$build/shader-check/shader-check-run
corpus=$build/shader-check/shader-check-corpus
lister=$build/shader-lister/shader-lister
for tool in "$runner" "$corpus" "$lister"; do
    if [ ! -x "$tool" ]; then
        echo "shader-check: $tool is not built (the Vulkan headers, libvulkan-dev, are needed)"
        exit 1
    fi
done
for tool in llc-14 llvm-objcopy-14 clang-14 glslangValidator spirv-val; do
    if ! command -v "$tool" >/dev/null; then
        echo "shader-check: $tool is not installed"
        exit 1
    fi
done

work=$build/shader-check/run
rm -rf "$work"
mkdir -p "$work/corpus" "$work/out"
"$corpus" "$work/corpus" 0 "$count"

# The software driver only: a hardware driver computes its own way. One
# thread each, as many shaders side by side as there are cores; the runner's
# sanitizers report the driver's own allocations at exit, which are not ours.
lavapipe=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
if [ -f "$lavapipe" ]; then
    export VK_ICD_FILENAMES=$lavapipe
fi
export LP_NUM_THREADS=0 ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
start=$SECONDS
find "$work/corpus" -name '*.ll' | sort |
    xargs -P "$(nproc)" -n 4 "$runner" --lister "$lister" --work "$work/out" >"$work/verdicts.txt"
sort -k2 "$work/verdicts.txt" -o "$work/verdicts.txt"

passed=$(grep -c '^PASS ' "$work/verdicts.txt" || true)
failed=$(grep -c '^FAIL ' "$work/verdicts.txt" || true)
unjudged=$(grep -c '^NOTJUDGED ' "$work/verdicts.txt" || true)
if [ "$failed" -gt 0 ]; then
    echo "Shaders whose section computes something else, by the features of the known faults they hold"
    echo "(1 SIN/COS, 2 constant banks, 3 integer NEG, 4 ABS+NEG, 5 SAMPLE_C reference, 6 texture offsets and"
    echo "unnormalised coordinates, 7 DX9 multiplies, 8 untranslated; [] none of them):"
    grep '^FAIL ' "$work/verdicts.txt" | sed -E 's/^FAIL ([^ ]+) (\[[^]]*\]) (.*)$/  \2  \1: \3/' | sort
    echo "The files of each failing shader are in $work/out."
fi
# Which opcodes the corpus's microcode holds, and in how many shaders.
echo "Opcodes of the corpus (shaders holding each):"
for listing in "$work"/out/*.txt; do
    sed -n -E 's/^ *([0-9]+ )?[xyzwt]: ([A-Z0-9_]+).*/\2/p; s/^ *[0-9]+ ([A-Z0-9_]+).*/\1/p' "$listing" |
        sed -E 's/^([A-Z0-9_]{16,})([RT][0-9]+|____)$/\1/' | sort -u
done | sort | uniq -c | awk '{ printf "%s %s\n", $2, $1 }' | paste -sd ' ' | fold -s -w 110 | sed 's/^/  /'
if [ "$unjudged" -gt 0 ]; then
    echo "Shaders the check cannot judge:"
    grep '^NOTJUDGED ' "$work/verdicts.txt" | sed 's/^NOTJUDGED /  /'
fi
echo "shader-check: $count shaders in $((SECONDS - start)) s; $unjudged not judged"
echo "shader-check: $passed passed, $failed failed"
# Strict: every judged shader agrees, and at least SHADER_CHECK_MIN_PASSED
# (200 by default) do; a shader the check cannot judge is named above and
# never counts as one that agrees.
if [ "${SHADER_CHECK_STRICT:-0}" = 1 ]; then
    required=${SHADER_CHECK_MIN_PASSED:-200}
    if [ "$failed" -gt 0 ]; then
        echo "shader-check: $failed shaders compute something else"
        exit 1
    fi
    if [ "$passed" -lt "$required" ]; then
        echo "shader-check: only $passed shaders agree; $required must"
        exit 1
    fi
fi
exit 0
