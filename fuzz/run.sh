#!/usr/bin/env bash
# fuzz/run.sh [SECONDS [TARGET...]]: builds the fuzz preset and runs each
# target for SECONDS (60 by default) on a working copy of its seed corpus, a
# few at a time. A crash, a leak, undefined behaviour, an input slower than
# 1 s or more than 2 GB of memory fails the run; the input that did it is
# left in build/fuzz/artifacts/TARGET/.
set -euo pipefail

cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(shader-lister server test-file show)
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

root=$(pwd)/build/fuzz
run_one() {
    local target=$1
    local work=$root/corpus/$target artifacts=$root/artifacts/$target
    mkdir -p "$work" "$artifacts"
    local options=()
    if [ "$target" = shader-lister ]; then
        # Every 8-byte CF instruction can name a clause of up to 128 slots, all
        # listed again for it: a 4 KB input can take close to 1 s under the
        # sanitizers, a 2 KB one stays well inside. The seeds are under 1 KB.
        options+=(-max_len=2048)
    fi
    # New inputs go to the working corpus; the seeds in fuzz/corpus stay as committed.
    # Standard output is closed: the server prints a line for every session event.
    "$root/fuzz-$target" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 -detect_leaks=1 \
        -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$artifacts/" "${options[@]}" \
        "$work" "fuzz/corpus/$target" >"$root/$target.log" 2>&1
}

# As many at once as there are cores, up to all of them.
parallel=$(nproc)
failed=()
pids=()
names=()
start=$(date +%s)
for target in "${targets[@]}"; do
    run_one "$target" &
    pids+=($!)
    names+=("$target")
    if [ ${#pids[@]} -ge "$parallel" ]; then
        if ! wait "${pids[0]}"; then failed+=("${names[0]}"); fi
        pids=("${pids[@]:1}")
        names=("${names[@]:1}")
    fi
done
for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then failed+=("${names[$i]}"); fi
done

for target in "${targets[@]}"; do
    log=$root/$target.log
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -1 || true)
    echo "fuzz-$target: ${runs:-?} executions (${rate:-?} per second), ${coverage:-no coverage line}"
done
echo "Fuzzing took $(($(date +%s) - start)) s"
if [ ${#failed[@]} -ne 0 ]; then
    for target in "${failed[@]}"; do
        echo "fuzz-$target failed; the end of its log ($root/$target.log):"
        tail -n 40 "$root/$target.log"
        ls "$root/artifacts/$target"
    done
    exit 1
fi
