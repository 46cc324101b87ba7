#!/usr/bin/env bash
# Round trips per second of 80-byte ping-pong through the socket library:
# one client against blocking sockets, 10, 100 and 1000 clients against a
# plain one-thread epoll echo loop, baseline in the same run, over loopback.
#   bench/sockline.sh build/release [seconds per phase] [rounds]
set -euo pipefail
build=${1:?usage: bench/sockline.sh BUILD_DIR [SECONDS]}
program="$build/bench/sockline/sockline-bench"
if [ ! -x "$program" ]; then
    echo "sockline.sh: $program not found; build the release preset first"
    exit 1
fi
echo "== sockline"
"$program" "${2:-1}" "${3:-5}"
