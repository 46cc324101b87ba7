#!/usr/bin/env bash
# Round trips per second of 80-byte ping-pong through the socket library
# against plain blocking sockets in the same run, over loopback only.
#   bench/sockline.sh build/release [seconds per phase]
set -euo pipefail
build=${1:?usage: bench/sockline.sh BUILD_DIR [SECONDS]}
program="$build/bench/sockline/sockline-bench"
if [ ! -x "$program" ]; then
    echo "sockline.sh: $program not found; build the release preset first"
    exit 1
fi
echo "== sockline"
"$program" "${2:-1}"
