#!/usr/bin/env bash
# Times shader-lister against `od -An -tx4 -v` on the same file and output, in
# one run: gsh files of about 1, 4, 16 and 64 MB, one built from compiled
# programs and one of the helper's random programs, the whole listing to
# /dev/null, to a pipe (`| cat >/dev/null`) and to a file, all four sections
# to /dev/null, and each section alone to /dev/null on the compiled programs.
# The compiled programs are shaders the lister has never seen: the fixtures,
# the shaders of bench/shader-lister/shaders, and SHADER_LISTER_BENCH_SHADERS
# (200) shaders of the compile test's IR generator, all compiled by llc-14 at
# the start; so many distinct programs that no branch predictor learns them.
# Rounds are interleaved (od, then shader-lister, round after round) so that a
# busy machine slows both alike; each figure is the median of the rounds, its
# spread the lowest and highest ratio of one round.
# Aims (ratio of medians, shader-lister / od):
#   compiled programs, whole listing: 1.0 to /dev/null, 1.0 to a pipe, 1.1 to a file
#   compiled programs, all four sections, to /dev/null: 1.5
#   random programs, whole listing:   1.5 to /dev/null, 2.0 to a pipe, 1.8 to a file
#   each section alone, compiled programs, to /dev/null: 0.5, and 0.8 for the
#   shader section (a complete shader, its body typed and declared)
#   time linear in the input: seconds per MB at the largest size at most 1.25
#   times that at the smallest, the two timed in interleaved rounds of their own
#   so that a machine whose speed drifts between sizes cannot decide it;
#   peak memory under the file size plus 16 MB.
# Exits with 1 when any aim is missed, so that a regression never reads as a pass.
#   bench/shader-lister.sh BUILD_DIR    (a release build, tools installed)
# SHADER_LISTER_BENCH_MB="1 4" limits the sizes; SHADER_LISTER_BENCH_ROUNDS sets
# the rounds (5); SHADER_LISTER_BENCH_LISTER times another shader-lister (a
# build of an earlier commit, say) on the same inputs.
set -euo pipefail

build=${1:?usage: bench/shader-lister.sh BUILD_DIR}
lister=${SHADER_LISTER_BENCH_LISTER:-$build/install/bin/shader-lister}
helper=$build/bench/shader-lister/shader-lister-bench
fixtures=$(cd "$(dirname "$0")/../shader-lister/fixtures" && pwd)
shaders=$(cd "$(dirname "$0")/shader-lister/shaders" && pwd)
sizes=${SHADER_LISTER_BENCH_MB:-1 4 16 64}
smallest=$(xargs -n1 <<<"$sizes" | sort -g | head -1)
largest=$(xargs -n1 <<<"$sizes" | sort -g | tail -1)
rounds=${SHADER_LISTER_BENCH_ROUNDS:-5}
generated=${SHADER_LISTER_BENCH_SHADERS:-200}
linear_aim=1.25

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0

# One timed run; prints "seconds peak-kilobytes" and stops the benchmark when
# the command fails.
measure() {
    local target=$1
    shift
    local seconds kb status
    read -r seconds kb status < <("$helper" measure "$target" "$@")
    if [ "$status" != 0 ]; then
        echo "$* exited with $status" >&2
        exit 1
    fi
    echo "$seconds $kb"
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Interleaved rounds of od and shader-lister (with the given options) on one
# file and output; prints one line of figures, checks the aims, and leaves the
# median time of shader-lister in $lister_median.
compare() {
    local label=$1 mb=$2 output=$3 aim=$4 file=$5
    shift 5
    local target=$output
    [ "$output" = file ] && target=file:$work/out.txt
    local od_times=() lister_times=() ratios=() peak=0
    for _ in $(seq "$rounds"); do
        local od_time lister_time kb
        read -r od_time _ < <(measure "$target" od -An -tx4 -v "$file")
        read -r lister_time kb < <(measure "$target" "$lister" "$@" "$file")
        od_times+=("$od_time")
        lister_times+=("$lister_time")
        ratios+=("$(awk -v a="$lister_time" -v b="$od_time" 'BEGIN { print a / b }')")
        [ "$kb" -gt "$peak" ] && peak=$kb
    done
    rm -f "$work/out.txt"
    local od_median ratio low high
    od_median=$(printf '%s\n' "${od_times[@]}" | median)
    lister_median=$(printf '%s\n' "${lister_times[@]}" | median)
    ratio=$(awk -v a="$lister_median" -v b="$od_median" 'BEGIN { printf "%.2f", a / b }')
    low=$(printf '%s\n' "${ratios[@]}" | sort -g | head -1)
    high=$(printf '%s\n' "${ratios[@]}" | sort -g | tail -1)
    local size limit_kb verdict=ok memory
    size=$(stat -c %s "$file")
    limit_kb=$(((size + 16 * 1024 * 1024) / 1024))
    if [ "$aim" = - ]; then
        verdict=
    elif awk -v r="$ratio" -v a="$aim" 'BEGIN { exit !(r > a) }'; then
        verdict=OVER
        failed=1
    fi
    memory="$peak KB of $limit_kb"
    if [ "$peak" -gt "$limit_kb" ]; then
        memory="$memory OVER"
        failed=1
    fi
    printf '%-12s %5d MB  %-5s %8.3fs %8.3fs %6s %-11s %5s %-4s %s\n' "$label" "$mb" "$output" "$od_median" \
        "$lister_median" "$ratio" "$(printf '%.2f-%.2f' "$low" "$high")" "$aim" "$verdict" "$memory"
}

seconds_per_mb() {
    awk -v t="$1" -v s="$(stat -c %s "$2")" 'BEGIN { printf "%.4f", t / (s / 1048576) }'
}

# Seconds per MB must stay level with the input's size: the smallest and the
# largest file timed in turn, round after round, so that both meet the same
# machine; the ratio of their medians per MB may not pass $linear_aim. The
# per-size figures of the main table are printed beside it for reading only,
# since minutes lie between them.
check_linear() {
    local label=$1 small=$2 large=$3
    shift 3
    local small_times=() large_times=() ratios=()
    for _ in $(seq "$rounds"); do
        local small_time large_time
        read -r small_time _ < <(measure null "$lister" "$small")
        read -r large_time _ < <(measure null "$lister" "$large")
        small_times+=("$small_time")
        large_times+=("$large_time")
        ratios+=("$(awk -v a="$(seconds_per_mb "$large_time" "$large")" -v b="$(seconds_per_mb "$small_time" "$small")" \
            'BEGIN { print a / b }')")
    done
    local small_mb large_mb ratio verdict=ok
    small_mb=$(seconds_per_mb "$(printf '%s\n' "${small_times[@]}" | median)" "$small")
    large_mb=$(seconds_per_mb "$(printf '%s\n' "${large_times[@]}" | median)" "$large")
    ratio=$(awk -v a="$large_mb" -v b="$small_mb" 'BEGIN { printf "%.2f", a / b }')
    if awk -v r="$ratio" -v a="$linear_aim" 'BEGIN { exit !(r > a) }'; then
        verdict=OVER
        failed=1
    fi
    echo "$label seconds per MB to /dev/null: $small_mb at $smallest MB, $large_mb at $largest MB, ratio $ratio" \
        "($(printf '%s\n' "${ratios[@]}" | sort -g | sed -n '1p;$p' | xargs printf '%.2f-%.2f')), aim $linear_aim: $verdict;" \
        "by size in the table: $*"
}

echo "shader-lister benchmark: $rounds interleaved rounds; ratio = median shader-lister / median od on the same" \
    "file and output, spread = lowest-highest ratio of one round; machine load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-12s %8s  %-5s %9s %9s %6s %-11s %5s %-4s %s\n' input size output od lister ratio spread aim "" \
    "peak memory KB"
# Every program of the compiled files, as TYPE:WORDFILE (5 vertex, 7 pixel).
programs=(5:"$fixtures/vs_transform.words" 7:"$fixtures/ps_loop.words" 7:"$fixtures/ps_texture.words"
    7:"$fixtures/ps_nested.words" 5:"$fixtures/vs_math.words" 5:"$fixtures/vs_fetch.words"
    5:"$fixtures/vs_fetch_loop.words")
mkdir "$work/ir"
"$helper" generate-ir "$work/ir" "$generated" 100000
for ll in "$shaders"/*.ll "$work"/ir/*.ll; do
    name=$(basename "$ll" .ll)
    llc-14 -march=r600 -mcpu=rv770 -filetype=obj "$ll" -o "$work/$name.o"
    llvm-objcopy-14 -O binary --only-section=.text "$work/$name.o" "$work/$name.bin"
    od -An -tx4 -v "$work/$name.bin" >"$work/$name.words"
    case $name in
    vs_*) programs+=(5:"$work/$name.words") ;;
    *) programs+=(7:"$work/$name.words") ;;
    esac
done

compiled_per_mb=()
random_per_mb=()
for mb in $sizes; do
    compiled=$work/compiled-$mb.gsh
    random=$work/random-$mb.gsh
    "$helper" generate-fixtures "$compiled" "$mb" "${programs[@]}" >/dev/null
    "$helper" generate "$random" "$mb" >/dev/null
    for input in compiled random; do
        file=$work/$input-$mb.gsh
        for output in null pipe file; do
            case $input:$output in
            compiled:null) aim=1.0 ;;
            compiled:pipe) aim=1.0 ;;
            compiled:file) aim=1.1 ;;
            random:null) aim=1.5 ;;
            random:pipe) aim=2.0 ;;
            random:file) aim=1.8 ;;
            esac
            compare "$input" "$mb" "$output" "$aim" "$file"
            if [ "$output" = null ]; then
                per_mb=$(seconds_per_mb "$lister_median" "$file")
                if [ "$input" = compiled ]; then
                    compiled_per_mb+=("$per_mb")
                else
                    random_per_mb+=("$per_mb")
                fi
            fi
        done
    done
    compare "all four" "$mb" null 1.5 "$compiled" --sections disassembly,blocks,hlsl,shader
    for section in disassembly blocks hlsl; do
        compare "$section" "$mb" null 0.5 "$compiled" --sections "$section"
    done
    compare shader "$mb" null 0.8 "$compiled" --sections shader
    # The smallest and the largest files stay for the check of linearity.
    if [ "$mb" != "$smallest" ] && [ "$mb" != "$largest" ]; then
        rm -f "$compiled" "$random"
    fi
done
check_linear compiled "$work/compiled-$smallest.gsh" "$work/compiled-$largest.gsh" "${compiled_per_mb[@]}"
check_linear random "$work/random-$smallest.gsh" "$work/random-$largest.gsh" "${random_per_mb[@]}"
if [ "$failed" != 0 ]; then
    echo "shader-lister benchmark: an aim was missed"
    exit 1
fi
echo "shader-lister benchmark: every aim met"
