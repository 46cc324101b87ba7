#!/usr/bin/env bash
# The Windows server under Wine against Wine's own floor: full runs of the
# first generated tests (about TESTS of them) through the Linux server,
# through cpu-probe-server.exe of this tree and of the baseline (the tree
# before the completion-port backend, or OLD_SERVER=path.exe), each Windows
# server also with 200 idle connections, and as many tests through a blocking
# Winsock server of the same messages under Wine (Wine's floor); all with the
# same Linux stand-in console, interleaved. Prints tests per second and the
# ratios; exits non-zero when the Wine server is under 0.8 of the floor or
# slower than the baseline with the idle connections. Then what connections
# cost it in memory, against the same baseline: IDLE_PEERS (2000) that say
# nothing and LARGE_PEERS (5000) whose header claims 65,535 bytes, each
# while open and after they close, then as many again; exits non-zero
# above 2 KB per connection or when the second batch needs more memory.
#   bench/cpu-probe-server-wine.sh BUILD_DIR [ROUNDS] [TESTS]    (e.g. build/release)
# BASELINE_REF=commit picks another baseline, OLD_SERVER=none runs without one
# (for a full run of every test: TESTS 70208, beyond what the baseline serves
# before its idle peers time out); the Windows builds go to build/mingw-bench
# and build/mingw-bench-baseline/COMMIT.
set -euo pipefail

build=${1:?usage: bench/cpu-probe-server-wine.sh BUILD_DIR [ROUNDS] [TESTS]}
rounds=${2:-3}
wanted=${3:-3000}
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$build/install/bin
driver=$build/bench/cpu-probe-server-wine/cpu-probe-server-wine-bench
memory=$build/bench/cpu-probe-server-wine/cpu-probe-server-wine-memory
for tool in "$bin/cpu-probe-gen" "$bin/cpu-probe-server" "$bin/console-stand-in" "$driver" "$memory"; do
    if [ ! -x "$tool" ]; then
        echo "cpu-probe-server-wine bench: $tool is missing; build and install the release preset first" >&2
        exit 1
    fi
done
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
if [ ! -x "$wine" ] || ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    echo "cpu-probe-server-wine bench: wine64 and mingw-w64 are needed (scripts/setup.sh installs them)" >&2
    exit 1
fi
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
generator=$(absolute "$bin/cpu-probe-gen")
server=$(absolute "$bin/cpu-probe-server")
standin=$(absolute "$bin/console-stand-in")
driver=$(absolute "$driver")
memory=$(absolute "$memory")

# The Windows programs of a source tree, in a build directory of their own
# (the mingw preset's own directory builds no benchmark programs).
#   build_windows SOURCE BINARY BENCH(ON|OFF) TARGET...
build_windows() {
    local source=$1 binary=$2 bench=$3
    shift 3
    (cd "$source" && cmake --preset mingw -B "$binary" -DPROBE_BUILD_TESTS=OFF -DPROBE_BUILD_BENCH="$bench" >/dev/null)
    cmake --build "$binary" -j 6 --target "$@" >/dev/null
}

work=$(mktemp -d)
prefix=$(mktemp -d)
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$work" "$prefix"' EXIT

build_windows "$root" "$root/build/mingw-bench" ON cpu-probe-server blocking-server
fresh=$root/build/mingw-bench/cpu-probe-server/cpu-probe-server.exe
floor=$root/build/mingw-bench/bench/cpu-probe-server-wine/blocking-server.exe

old=
if [ "${OLD_SERVER:-}" = none ]; then
    : # no baseline: the run compares with the floor alone
elif [ -n "${OLD_SERVER:-}" ]; then
    old=$(absolute "$OLD_SERVER")
else
    ref=${BASELINE_REF:-}
    if [ -z "$ref" ] && git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
        first=$(git -C "$root" log --format=%H --reverse -S CreateIoCompletionPort -- sockline/platform_windows.cpp |
            head -1)
        if [ -n "$first" ]; then
            ref=$(git -C "$root" rev-parse "$first^")
        fi
    fi
    if [ -n "$ref" ]; then
        ref=$(git -C "$root" rev-parse "$ref")
        baseline=$root/build/mingw-bench-baseline/$ref
        if [ ! -x "$baseline/cpu-probe-server/cpu-probe-server.exe" ]; then
            mkdir -p "$work/baseline-source"
            git -C "$root" archive "$ref" | tar -x -C "$work/baseline-source"
            build_windows "$work/baseline-source" "$baseline" OFF cpu-probe-server
        fi
        old=$baseline/cpu-probe-server/cpu-probe-server.exe
    fi
fi

# The first files, in name order, up to about TESTS tests: a run of the
# slowest server stays well inside the 10 s after which it closes an idle peer.
mkdir -p "$work/all/tests/cpu/input" "$work/run/tests/cpu/input"
(cd "$work/all" && "$generator" >/dev/null)
count=0
for file in $(ls "$work/all/tests/cpu/input" | sort); do
    cp "$work/all/tests/cpu/input/$file" "$work/run/tests/cpu/input/"
    count=$((count + ($(stat -c %s "$work/all/tests/cpu/input/$file") - 8) / 132))
    if [ "$count" -ge "$wanted" ]; then
        break
    fi
done

export WINEPREFIX=$prefix WINEDEBUG=-all
run() {
    # One wineserver for the whole run, started in the same network namespace.
    "$wineserver" -p
    "$wine" wineboot --init >/dev/null 2>&1 || true
    local status=0
    "$driver" "$work/run" "$standin" "$server" "$wine" "$floor" "$fresh" "${old:--}" "$rounds" || status=1
    "$memory" "$work/run" "$wine" "$fresh" "${old:--}" "$IDLE_PEERS" "$LARGE_PEERS" || status=1
    return $status
}
# Port 8008 is fixed: take a network of our own where the machine allows it.
isolate=()
if unshare -n true 2>/dev/null; then
    isolate=(unshare -n)
elif unshare -rn true 2>/dev/null; then
    isolate=(unshare -rn)
fi
IDLE_PEERS=${IDLE_PEERS:-2000} LARGE_PEERS=${LARGE_PEERS:-5000}
export work standin server wine wineserver floor fresh old rounds driver memory IDLE_PEERS LARGE_PEERS
export -f run
"${isolate[@]}" bash -c run
