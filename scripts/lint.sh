#!/usr/bin/env bash
# scripts/lint.sh: the checks CI makes on the sources rather than on the
# programs. Every tracked C and C++ file must be formatted as .clang-format
# says, and clang-tidy's bug-prone and performance checks (.clang-tidy) must
# find nothing: over the ci build's compile database, the fuzz targets from the
# fuzz preset's, the benchmarks from the release preset's, and the PowerPC
# client's C files for their own target; and every quoted include must name a
# header of what its target links (scripts/check_includes.py, over the same
# three builds). Prints each finding once and fails if there is one. LINT_JOBS caps the clang-tidy processes (all cores by default).
set -euo pipefail

cd "$(dirname "$0")/.."

status=0
jobs=${LINT_JOBS:-$(nproc)}

if ! git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format-14 --dry-run -Werror; then
    echo "Not formatted as .clang-format says; clang-format-14 -i FILE fixes one"
    status=1
fi

# The databases only: nothing needs building for clang-tidy to read the sources.
for preset in ci fuzz release; do
    cmake --preset "$preset" >/dev/null
done

if ! python3 scripts/check_includes.py build/ci build/fuzz build/release; then
    echo "An include outside what its target links: link the target that owns the header, or do not include it"
    status=1
fi

# sources BUILD_DIR [FOLDER]: the distinct source files of a compile database,
# those under FOLDER/ only if given.
sources() {
    grep -o '"file": "[^"]*"' "$1/compile_commands.json" | cut -d'"' -f4 | grep "^$(pwd)/${2:-}" | sort -u
}

log=$(mktemp)
trap 'rm -f "$log"' EXIT
tidy() {
    local build=$1
    shift
    xargs -P "$jobs" -n 4 clang-tidy-14 --quiet -p "$build" "$@" >>"$log" 2>&1
}
# Each file is checked once, by the database that builds it with the flags it
# ships with (the fuzz preset sees the fuzz targets, the release one the benchmarks).
sources build/ci | tidy build/ci || status=1
sources build/fuzz fuzz/ | tidy build/fuzz || status=1
sources build/release bench/ | tidy build/release || status=1
# The client is C for a 32-bit PowerPC, built by a custom command that leaves
# no database entry; the cross compiler's headers are the ones it sees.
# The version the build passes to every program, from the project() line.
version=$(sed -n 's/^project(.* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
clang-tidy-14 --quiet ppc-client/*.c -- --target=powerpc-linux-gnu -std=c11 -D_GNU_SOURCE -I. -DPROBE_VERSION="\"$version\"" >>"$log" 2>&1 || status=1

# A header's finding comes once from every file that includes it.
findings=$(grep -E '^/.*: (warning|error): ' "$log" | sed "s|^$(pwd)/||; s/,-warnings-as-errors\]$/]/" | sort -u || true)
if [ -n "$findings" ]; then
    echo "$findings"
    echo "clang-tidy: $(echo "$findings" | wc -l) findings"
    status=1
elif [ "$status" -ne 0 ]; then
    # A failure without a finding line, such as a file that does not parse.
    grep -v ' warnings\? generated\.$' "$log" || true
fi
exit "$status"
