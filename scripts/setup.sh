#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine: installs what is missing,
# configures, builds, and then runs the main job, the tests or the benchmarks.
#   scripts/setup.sh run     build (release) and run the tools
#   scripts/setup.sh test    build (debug, sanitizers, warnings as errors) and pass the tests
#   scripts/setup.sh bench   build (release) and run the benchmarks
set -euo pipefail

cd "$(dirname "$0")/.."

packages=(g++ cmake ninja-build libfmt-dev libcereal-dev libgtest-dev
          binutils-powerpc-linux-gnu llvm-14
          gcc-powerpc-linux-gnu qemu-user-static)

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return
    fi
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages; run as root or install them first:"
        echo "apt-get install -y ${missing[*]}"
        exit 1
    fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

build() {
    local preset=$1
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$(nproc)"
    cmake --install "build/$preset" >/dev/null
}

run_main() {
    build release
    local bin=build/release/install/bin
    # The generator writes into tests/cpu/input but leaves making it to us.
    mkdir -p tests/cpu/input
    "$bin/cpu-probe-gen"
    echo "tests/cpu/input: $(ls tests/cpu/input | wc -l) test files"
    serve_to_stand_in "$bin"
    "$bin/shader-lister" build/release/shader-lister/sample.gsh
}

# Serves the tests to the stand-in console, which answers each with its own
# inputs. It runs in a directory of its own so that tests/cpu/wiiu, where a
# real console's results belong, is never overwritten with stand-in copies.
serve_to_stand_in() {
    local bin
    bin=$(cd "$1" && pwd)
    local run=build/release/stand-in-run
    rm -rf "$run"
    mkdir -p "$run/tests/cpu"
    cp -r tests/cpu/input "$run/tests/cpu/input"
    (
        cd "$run"
        "$bin/cpu-probe-server" >server.log 2>&1 &
        server=$!
        trap 'kill "$server" 2>/dev/null || true' EXIT
        for ((i = 0; i < 500; i++)); do
            if grep -q '^Listening on ' server.log; then
                break
            fi
            if ! kill -0 "$server" 2>/dev/null; then
                status=0
                wait "$server" || status=$?
                cat server.log
                echo "cpu-probe-server stopped with exit status $status"
                exit 1
            fi
            sleep 0.02
        done
        if ! grep -q '^Listening on ' server.log; then
            echo "cpu-probe-server did not start listening"
            exit 1
        fi
        "$bin/console-stand-in"
        kill "$server"
        wait "$server" 2>/dev/null || true
        trap - EXIT
        echo "cpu-probe-server said:"
        sed 's/^/  /' server.log
    )
    echo "$run/tests/cpu/wiiu: $(ls "$run/tests/cpu/wiiu" | wc -l) result files from the stand-in console;" \
        "each result is a copy of its test's inputs, since no console executed the tests"
}

run_tests() {
    # The ci preset is the debug one (sanitizers) with warnings as errors.
    build ci
    ctest --preset ci -j "$(nproc)"
}

run_bench() {
    build release
    for b in bench/*.sh; do
        bash "$b" build/release
    done
}

case "${1:-}" in
run) install_missing; run_main ;;
test) install_missing; run_tests ;;
bench) install_missing; run_bench ;;
*) echo "Usage: scripts/setup.sh run|test|bench"; exit 1 ;;
esac
