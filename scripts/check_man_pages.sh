#!/usr/bin/env bash
# Reads each manual page given through man -l, as a user would, and fails
# on any page that man cannot format or that it warns about.
set -uo pipefail
status=0
for page in "$@"; do
    if [ ! -s "$page" ]; then
        echo "$page: missing or empty"
        status=1
        continue
    fi
    errors=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    code=$?
    if [ $code -ne 0 ] || [ -n "$errors" ]; then
        echo "$page: man -l exit status $code"
        [ -n "$errors" ] && echo "$errors"
        status=1
    fi
    # Every usage line is in SYNOPSIS: help2man puts one it does not take as
    # a usage line at the head of DESCRIPTION.
    name=$(basename "$page" .1 | sed 's/-/\\\\-/g')
    if awk -v name="$name" 'after && !/^\./ { found = index($0, name " ") == 1 || /^\[/; exit }
                            /^\.SH DESCRIPTION/ { after = 1 } END { exit !found }' "$page"; then
        echo "$page: a usage line is in DESCRIPTION, not in SYNOPSIS"
        status=1
    fi
    # The page names its tool and shows its options.
    if ! MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q -- "--help"; then
        echo "$page: does not show --help"
        status=1
    fi
done
exit $status
