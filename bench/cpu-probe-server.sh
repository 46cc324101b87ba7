#!/usr/bin/env bash
# A full run of every generated test through cpu-probe-server and the
# stand-in console (which answers each test with its inputs), against a plain
# blocking ping-pong of 80-byte messages in the same run; prints tests per
# second, the ratio and the server's peak memory.
#   bench/cpu-probe-server.sh BUILD_DIR [ROUNDS]    (e.g. build/release)
set -euo pipefail

build=${1:?usage: bench/cpu-probe-server.sh BUILD_DIR [ROUNDS]}
bin=$build/install/bin
bench=$build/bench/cpu-probe-server/cpu-probe-server-bench
for tool in "$bin/cpu-probe-gen" "$bin/cpu-probe-server" "$bin/console-stand-in" "$bench"; do
    if [ ! -x "$tool" ]; then
        echo "cpu-probe-server bench: $tool is missing; build and install the release preset first" >&2
        exit 1
    fi
done
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
generator=$(absolute "$bin/cpu-probe-gen")
server=$(absolute "$bin/cpu-probe-server")
standin=$(absolute "$bin/console-stand-in")
bench=$(absolute "$bench")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tests/cpu/input"
(cd "$work" && "$generator")

# Port 8008 is fixed: take a network of our own where the machine allows it.
isolate=()
if unshare -n true 2>/dev/null; then
    isolate=(unshare -n)
elif unshare -rn true 2>/dev/null; then
    isolate=(unshare -rn)
fi
"${isolate[@]}" "$bench" "$work" "$server" "$standin" "${2:-5}"
