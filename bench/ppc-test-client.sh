#!/usr/bin/env bash
# A full run of every generated test through cpu-probe-server and the PowerPC
# test client under QEMU's 750CL model, against as many 80-byte round trips
# with a PowerPC client under the same QEMU that only sends each message back;
# rounds interleaved. Prints tests per second and the ratio, and exits with 1
# when the real client makes less than 0.95 of the floor (medians).
#   bench/ppc-test-client.sh BUILD_DIR [ROUNDS]    (e.g. build/release)
set -euo pipefail

build=${1:?usage: bench/ppc-test-client.sh BUILD_DIR [ROUNDS]}
bin=$build/install/bin
bench=$build/bench/ppc-test-client/ppc-test-client-bench
ping_pong=$build/bench/ppc-test-client/bin/ping-pong-client
for tool in "$bin/cpu-probe-gen" "$bin/cpu-probe-server" "$bin/ppc-test-client" "$bench" "$ping_pong"; do
    if [ ! -x "$tool" ]; then
        echo "ppc-test-client bench: $tool is missing; build and install the release preset first" >&2
        exit 1
    fi
done
qemu=$(command -v qemu-ppc-static || true)
if [ -z "$qemu" ]; then
    echo "ppc-test-client bench: qemu-ppc-static is needed (scripts/setup.sh installs it)" >&2
    exit 1
fi
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tests/cpu/input"
generator=$(absolute "$bin/cpu-probe-gen")
(cd "$work" && "$generator" >/dev/null)

# Port 8008 is fixed: take a network of our own where the machine allows it.
isolate=()
if unshare -n true 2>/dev/null; then
    isolate=(unshare -n)
elif unshare -rn true 2>/dev/null; then
    isolate=(unshare -rn)
fi
"${isolate[@]}" "$(absolute "$bench")" "$work" "$(absolute "$bin/cpu-probe-server")" \
    "$(absolute "$bin/ppc-test-client")" "$(absolute "$ping_pong")" "$qemu" "${2:-7}"
