#!/usr/bin/env bash
# Every command that README.md, DEVELOPERS.md and docs/performance.md tell a
# reader to run works as written: it exists, a script run by its path has
# its run bit and a #! line, and its --help answers with its usage, status
# 0, doing nothing. A command the documents run through bash or python3 need
# not be executable. The scripts that are sourced, never run, say so on their
# first line and are left out.
. "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root" || fail "no source tree at $root"

documents=(README.md DEVELOPERS.md docs/performance.md)
# The places a command stands: at the start of a line of a code block, or
# at the start of inline code, optionally after bash or python3.
mentions=$(grep -ohE '(^ *|`)((bash|python3|/usr/bin/python3) )?(scripts|bench|docs|tools|tests|harness)/[A-Za-z0-9_./-]+\.(sh|py)' \
    "${documents[@]}" | sed -E 's/^[ `]*//' | sort -u)
[ -n "$mentions" ] || fail "found no commands in ${documents[*]}"

checked=0
while read -r first second; do
    if [ -n "$second" ]; then runner=$first script=$second; else runner= script=$first; fi
    if [ ! -f "$script" ]; then
        fault "$script is named in the documents but does not exist"
        continue
    fi
    head -n 3 "$script" | grep -qi 'sourced, never run' && continue
    if [ -z "$runner" ]; then
        [ -x "$script" ] || fault "$script is run by its path in the documents but has no run bit"
        head -n 1 "$script" | grep -q '^#!' || fault "$script has no #! line"
        command=("./$script")
    else
        command=("$runner" "$script")
    fi
    [ -x "$script" ] || [ -n "$runner" ] || continue
    if ! output=$(timeout 60 "${command[@]}" --help 2>&1); then
        fault "${command[*]} --help failed: $output"
    elif ! grep -qi '^usage' <<<"$output"; then
        fault "${command[*]} --help gives no usage line: $output"
    fi
    checked=$((checked + 1))
done <<<"$mentions"
note "checked $checked documented commands"
[ "$checked" -ge 6 ] || fault "only $checked documented commands found; the pattern misses some"
finish
