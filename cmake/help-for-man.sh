#!/usr/bin/env bash
# Runs a tool for help2man and rewrites its usage lines in the one form that
# help2man puts in SYNOPSIS: the first after "Usage:", each further one after
# "or:". Our tools print further usage lines under the first, aligned on the
# program's name, and wrap a long one onto lines indented past the name;
# help2man would put those in DESCRIPTION.
set -o pipefail
"$@" 2>&1 | awk '
  state == 0 && /^Usage: / { name = $2; line = $0; state = 1; next }
  state == 1 {
    if ($0 ~ ("^ +" name "( |$)")) { print line; sub(/^ +/, ""); line = "  or: " $0; next }
    if ($0 ~ /^ +[^ ]/) { text = $0; sub(/^ +/, "", text); line = line " " text; next }
    print line; state = 2
  }
  { print }
  END { if (state == 1) print line }'
