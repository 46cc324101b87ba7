#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine: installs what is missing,
# configures, builds, and then runs the main job, the tests or the benchmarks.
#   scripts/setup.sh run     build (release) and run the tools
#   scripts/setup.sh test    build (debug, sanitizers, warnings as errors) and pass the tests and the lint,
#                            then cross-build for Windows and pass the tests again under Wine,
#                            then fuzz each target for 60 s
#   scripts/setup.sh bench   build (release) and run the benchmarks
set -euo pipefail

cd "$(dirname "$0")/.."

packages=(g++ cmake ninja-build pkg-config libfmt-dev libcereal-dev libgtest-dev libgmock-dev
          binutils-powerpc-linux-gnu llvm-14 clang-14 libclang-rt-14-dev
          gcc-powerpc-linux-gnu g++-powerpc-linux-gnu qemu-user-static
          g++-mingw-w64-x86-64 wine64 googletest clang-format-14 clang-tidy-14
          glslang-tools spirv-tools python3 mesa-vulkan-drivers libvulkan-dev bubblewrap help2man)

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
    run_tests_under_qemu "$bin"
    run_edges_under_qemu "$bin"
    "$bin/shader-lister" build/release/shader-lister/sample.gsh
}

# The second set (tests/cpu/edges: rounding modes, enables, aliased registers,
# the rows the first set leaves out) through the same client, then QEMU's
# floating-point answers held against the manual's, computed on the host:
# every difference must be one of the known deviations.
run_edges_under_qemu() {
    local bin run=build/release/qemu-edges
    bin=$(cd "$1" && pwd)
    mkdir -p tests/cpu/edges
    "$bin/cpu-probe-gen" --edges
    echo "tests/cpu/edges: $(ls tests/cpu/edges | wc -l) test files"
    serve_to_qemu_client "$run" "$bin/ppc-test-client" "$bin/cpu-probe-server" --input tests/cpu/edges
    rm -rf "$run/manual" && mkdir -p "$run/manual"
    "$bin/cpu-probe-manual-fp" "$run/tests/cpu/wiiu" "$run/manual"
    "$bin/cpu-probe-show" --summary --label-a QEMU --label-b manual \
        --mask "$bin/../share/console-probe/qemu-750cl-deviations.txt" --diff "$run/tests/cpu/wiiu" "$run/manual"
}

# Serves every generated test to the PowerPC test client under QEMU's 750CL
# model, the server on a free port of this machine. It runs in a directory of its
# own: tests/cpu/wiiu is where a real console's results belong, and an
# emulator's answers must not overwrite them.
run_tests_under_qemu() {
    local bin
    bin=$(cd "$1" && pwd)
    local run=build/release/qemu-run
    serve_to_qemu_client "$run" "$bin/ppc-test-client" "$bin/cpu-probe-server"
    echo "$run/tests/cpu/wiiu: $(ls "$run/tests/cpu/wiiu" | wc -l) result files from the PowerPC client under QEMU" \
        "(the server's output: $run/server.log)"
    # Record 1 of add (r3 = 1, r4 = 0, so r5 = 1), through the dump tool; the
    # whole file, or a diff against another run, is `cpu-probe-show [--diff]`.
    echo "$run/tests/cpu/wiiu/add, its second test as cpu-probe-show lists it:"
    "$bin/cpu-probe-show" "$run/tests/cpu/wiiu/add" | sed -n '/^record 1:/,/^$/p'
}

# run_client_sandboxed CLIENT ARGS...: the PowerPC client runs the words of
# test files that anyone may have made, so it runs under QEMU as a sandbox
# would: the file system read-only but for a private /tmp, its own PID, IPC and
# UTS namespaces, no capabilities, and gone with this shell; bwrap always sets
# no-new-privileges. It keeps the network, since the server listens on this
# machine's loopback, and sees its own folder even where that is under /tmp.
run_client_sandboxed() {
    local client=$1 folder
    shift
    folder=$(dirname "$client")
    bwrap --ro-bind / / --dev /dev --proc /proc --tmpfs /tmp --ro-bind "$folder" "$folder" --chdir / \
        --unshare-pid --unshare-ipc --unshare-uts --unshare-cgroup \
        --die-with-parent --new-session --cap-drop ALL -- qemu-ppc-static -cpu 750cl "$client" "$@"
}

# serve_to_qemu_client RUN CLIENT SERVER...: in a new directory RUN with a
# copy of tests/cpu/input (and of tests/cpu/edges), starts the server command
# on a free port for one client (--port 0 --once), reads the port from its
# listening line and runs the client under QEMU against it, so that two runs
# on one machine never meet; the results land in RUN/tests/cpu/wiiu, the
# server's output in RUN/server.log and the client's in RUN/client.log; fails
# unless the server ends well, every file it serves (its --input) has its
# result file and the client printed its "Tests finished" line.
serve_to_qemu_client() {
    local run=$1 client input=tests/cpu/input previous="" argument
    client=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
    shift 2
    # The folder the server serves, whose every file must have its result.
    for argument in "$@"; do
        if [ "$previous" = --input ]; then
            input=$argument
        fi
        case $argument in --input=*) input=${argument#--input=} ;; esac
        previous=$argument
    done
    rm -rf "$run"
    mkdir -p "$run/tests/cpu"
    cp -r tests/cpu/input "$run/tests/cpu/input"
    if [ -d tests/cpu/edges ]; then
        cp -r tests/cpu/edges "$run/tests/cpu/edges"
    fi
    (
        cd "$run"
        "$@" --port 0 --once >server.log 2>&1 &
        server=$!
        trap 'kill "$server" 2>/dev/null || true' EXIT
        for ((i = 0; i < 1500; i++)); do
            if grep -q '^Listening on ' server.log; then
                break
            fi
            if ! kill -0 "$server" 2>/dev/null; then
                cat server.log
                echo "cpu-probe-server stopped before it listened"
                exit 1
            fi
            sleep 0.02
        done
        if ! grep -q '^Listening on ' server.log; then
            echo "cpu-probe-server did not start listening"
            exit 1
        fi
        # A Windows server's lines end in CR LF.
        port=$(sed -n 's/^Listening on 0\.0\.0\.0:\([0-9]*\)\r\{0,1\}$/\1/p' server.log)
        start=$(date +%s%N)
        status=0
        run_client_sandboxed "$client" 127.0.0.1 "$port" | tee client.log || status=$?
        end=$(date +%s%N)
        # With --once the server ends by itself once the run is whole.
        served=0
        wait "$server" || served=$?
        trap - EXIT
        if [ "$status" -ne 0 ] || [ "$served" -ne 0 ]; then
            echo "The test client failed (exit status $status), or the server (exit status $served); the server said:"
            cat server.log
            exit 1
        fi
        # A run counts by its results: a client that stopped early may still exit 0.
        local missing=0 name
        for name in "$input"/*; do
            [ -f "tests/cpu/wiiu/${name##*/}" ] || missing=$((missing + 1))
        done
        if [ "$missing" -ne 0 ] || ! grep -q '^Tests finished' client.log; then
            echo "The run is incomplete: $missing result files missing, and the client's last line was:"
            tail -n 1 client.log
            exit 1
        fi
        ms=$(((end - start) / 1000000))
        printf 'Full run under QEMU: %d.%03d s from client start to the last result\n' $((ms / 1000)) $((ms % 1000))
    )
}

# An emulator's harness without a console: the replay example, built against
# the installed package alone, runs the generated tests through its model CPU
# core, and cpu-probe-show --diff holds its results against those of the
# PowerPC client under QEMU. The modelled instructions must agree; the rest
# (copied through) are listed.
replay_against_qemu() {
    local work ci=build/ci
    work=$(mktemp -d)
    # A RETURN trap stays set for every later function's return: it clears
    # itself, and names the folder as it is now.
    trap "rm -rf '$work'; trap - RETURN" RETURN
    cmake --install "$ci" --prefix "$work/prefix" >/dev/null
    check_installed_headers "$work/prefix/include"
    # The ci build's library carries the sanitizers, so its consumer links them too.
    local sanitizers="-fsanitize=address,undefined"
    # Through find_package, at a language level above the library's own; with
    # GoogleTest, the consumer's own suite, its set-up run again and again.
    cmake -S examples/replay -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_CXX_STANDARD=23 \
        -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_CXX_FLAGS="$sanitizers -Wall -Wextra -Werror" \
        -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" >/dev/null
    if grep -q -- "-I$(pwd)" "$work/build/compile_commands.json"; then
        echo "The replay example sees the source tree's headers"
        exit 1
    fi
    cmake --build "$work/build" >/dev/null
    "$work/build/replay-consumer-test" --gtest_repeat=20 --gtest_brief=1 >/dev/null
    # Through pkg-config and a plain Makefile, with -std=c++23 after the .pc
    # file's flags; with it a shared object that links the library, and a
    # program that calls into it.
    mkdir -p "$work/make"
    PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" make -s -C examples/replay OUT="$work/make" \
        CXXFLAGS="-std=c++23 -O1 -Wall -Wextra -Werror $sanitizers" LDFLAGS="$sanitizers"
    "$work/make/model-check" >/dev/null
    echo "replay: built through find_package and through pkg-config (-std=c++23), with a shared object"
    mkdir -p "$work/run/tests/cpu/input"
    local root
    root=$(pwd)
    (
        cd "$work/run"
        "$root/$ci/cpu-probe-gen/cpu-probe-gen"
        "$work/build/replay" | tee replay.log
        serve_to_qemu_client "$work/qemu" "$root/$ci/ppc-client/bin/ppc-test-client" "$root/$ci/cpu-probe-server/cpu-probe-server"
    )
    check_big_endian "$work" "$work/run/tests/cpu/input"
    local show=$ci/cpu-probe-show/cpu-probe-show modelled
    modelled=$(sed -n 's/^modelled: //p' "$work/run/replay.log")
    if ! "$show" --diff --summary --only "$modelled" "$work/run/tests/cpu/replay" "$work/qemu/tests/cpu/wiiu" >"$work/modelled.txt"; then
        cat "$work/modelled.txt"
        echo "The replay example's model disagrees with the PowerPC client under QEMU"
        exit 1
    fi
    local others
    others=$("$show" --diff --summary "$work/run/tests/cpu/replay" "$work/qemu/tests/cpu/wiiu" |
        awk '$1 ~ /^[0-9]+$/ { print $2 }' | sort -u | paste -sd ' ' || true)
    echo "replay: the modelled instructions agree with the PowerPC client under QEMU; not modelled: $others"
}

# Each installed header compiles on its own, and together they leave no
# macro defined that the standard headers they include do not define.
check_installed_headers() {
    local include=$1 header std
    for header in "$include"/console-probe/*.h; do
        echo "#include <console-probe/$(basename "$header")>" |
            g++ -std=c++20 -Wall -Wextra -Werror -I"$include" -x c++ -fsyntax-only -
    done
    std=$(cat "$include"/console-probe/*.h | sed -n 's/^#include \(<[^>]*>\)$/#include \1/p' | sort -u)
    local leftover
    leftover=$(comm -13 <(echo "$std" | g++ -std=c++20 -x c++ -dM -E - | sort) \
        <(ls "$include"/console-probe/*.h | sed 's|.*/|#include <console-probe/|; s|$|>|' |
            g++ -std=c++20 -I"$include" -x c++ -dM -E - | sort))
    if [ -n "$leftover" ]; then
        echo "The installed headers leave macros defined:"
        echo "$leftover"
        exit 1
    fi
}

# The library on a big-endian host: its own sources and the installed
# headers built for 32-bit PowerPC, run under QEMU on the generated files,
# which it must read and write again byte for byte.
check_big_endian() {
    local work=$1 input=$2 sources
    sources=$(ls common/*.cpp | grep -v -e _windows.cpp -e case_archive.cpp)
    mkdir -p "$work/big-endian/include/console-probe" "$work/big-endian/out"
    cp common/*.h common/*.def "$work/big-endian/include/console-probe/"
    # shellcheck disable=SC2086
    powerpc-linux-gnu-g++ -std=c++20 -O1 -static -Wall -Wextra -Werror -I. -I"$work/big-endian/include" \
        examples/replay/byte_order_check.cpp $sources -o "$work/big-endian/check"
    qemu-ppc-static "$work/big-endian/check" "$work/big-endian/out" "$input"/* >"$work/big-endian/log"
    if ! diff -r "$input" "$work/big-endian/out"; then
        echo "The library on a big-endian host writes other bytes than it read"
        exit 1
    fi
    echo "big-endian: $(ls "$work/big-endian/out" | wc -l) test files read and written again byte for byte" \
        "($(grep "^fadd:" "$work/big-endian/log"))"
}

run_tests() {
    # The ci preset is the debug one (sanitizers) with warnings as errors.
    build ci
    ctest --preset ci -j "$(nproc)"
    # The suite compiles a sample of the random shaders; here the whole corpus.
    ctest --preset ci-corpus -j "$(nproc)"
    # The `shader` section run on the Vulkan software driver against the
    # compiled source programs: any mismatch fails, and 200 must agree (one
    # more is generated for a program llc-14 miscompiles, which is not judged).
    SHADER_CHECK_STRICT=1 shader-check/check.sh build/ci 205
    replay_against_qemu
    # The formatting and clang-tidy's findings, over the sources of every build.
    scripts/lint.sh
    local start=$SECONDS
    # The Windows part has 15 minutes; a hang in Wine must not hold CI longer.
    timeout 900 bash "$(pwd)/scripts/setup.sh" windows-tests
    echo "Windows build and tests under Wine: $((SECONDS - start)) s"
    # Then every fuzz target for a minute from its seeds (clang-14, fuzz preset).
    fuzz/run.sh 60
}

# The mingw build's tests under Wine in a prefix of their own, then the two
# builds side by side: the same listing from shader-lister (line ends aside)
# and the same bytes from cpu-probe-gen.
run_windows_tests() {
    build mingw
    prefix=$(mktemp -d)
    export WINEPREFIX=$prefix WINEDEBUG=-all
    wine=/usr/lib/wine/wine64
    wineserver=/usr/lib/wine/wineserver64
    # One wineserver for the whole run, rather than one started per test.
    trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$prefix"' EXIT
    "$wineserver" -p
    "$wine" wineboot --init >/dev/null 2>&1 || true
    ctest --preset mingw -j "$(nproc)"

    local linux=build/ci windows=build/mingw
    for gsh in "$linux/shader-lister/sample.gsh"; do
        "$linux/shader-lister/shader-lister" "$gsh" >"$prefix/linux.txt"
        "$wine" "$windows/shader-lister/shader-lister.exe" "$gsh" | tr -d '\r' >"$prefix/windows.txt"
        if ! cmp -s "$prefix/linux.txt" "$prefix/windows.txt"; then
            diff "$prefix/linux.txt" "$prefix/windows.txt" | head -20
            echo "shader-lister.exe lists $gsh differently"
            exit 1
        fi
    done
    # The one-tool run that docs/windows.md shows, word for word.
    wine build/mingw/install/bin/shader-lister.exe build/mingw/shader-lister/sample.gsh 2>/dev/null |
        tr -d '\r' >"$prefix/docs.txt"
    if ! cmp -s "$prefix/linux.txt" "$prefix/docs.txt"; then
        echo "The run that docs/windows.md shows does not print the Linux build's listing"
        exit 1
    fi
    echo "shader-lister.exe: the same listing as the Linux build"

    mkdir -p "$prefix/gen-linux/tests/cpu/input" "$prefix/gen-windows/tests/cpu/input"
    local gen
    gen=$(pwd)/$linux/cpu-probe-gen/cpu-probe-gen
    (cd "$prefix/gen-linux" && "$gen")
    gen=$(pwd)/$windows/cpu-probe-gen/cpu-probe-gen.exe
    # Twice: the second run replaces every file, which a plain rename on
    # Windows would refuse.
    (cd "$prefix/gen-windows" && "$wine" "$gen" && "$wine" "$gen")
    if ! diff -r "$prefix/gen-linux" "$prefix/gen-windows"; then
        echo "cpu-probe-gen.exe writes other bytes than the Linux build"
        exit 1
    fi
    echo "cpu-probe-gen.exe: $(ls "$prefix/gen-windows/tests/cpu/input" | wc -l) test files, byte for byte those of the Linux build"

    # Both servers against the same PowerPC client under QEMU, from the same
    # tests: the result files must be the same bytes.
    local client=$linux/ppc-client/bin/ppc-test-client
    (
        cd "$prefix/gen-linux"
        serve_to_qemu_client "$prefix/serve-linux" "$OLDPWD/$client" "$OLDPWD/$linux/cpu-probe-server/cpu-probe-server"
        serve_to_qemu_client "$prefix/serve-windows" "$OLDPWD/$client" \
            "$wine" "$OLDPWD/$windows/cpu-probe-server/cpu-probe-server.exe"
    )
    if ! diff -r "$prefix/serve-linux/tests/cpu/wiiu" "$prefix/serve-windows/tests/cpu/wiiu"; then
        echo "cpu-probe-server.exe stores other results than the Linux build"
        exit 1
    fi
    echo "cpu-probe-server.exe: $(ls "$prefix/serve-windows/tests/cpu/wiiu" | wc -l) result files from the PowerPC client," \
        "byte for byte those the Linux build stores"
}

# Every benchmark runs even when one misses an aim, so that all the figures
# are printed; the run fails at the end, naming those that missed.
run_bench() {
    build release
    local missed=()
    for b in bench/*.sh; do
        bash "$b" build/release || missed+=("$b")
    done
    if [ "${#missed[@]}" -gt 0 ]; then
        echo "Benchmarks that missed an aim or failed: ${missed[*]}"
        exit 1
    fi
}

case "${1:-}" in
run) install_missing; run_main ;;
test) install_missing; run_tests ;;
windows-tests) run_windows_tests ;;
bench) install_missing; run_bench ;;
*) echo "Usage: scripts/setup.sh run|test|bench"; exit 1 ;;
esac
