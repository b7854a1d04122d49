#!/usr/bin/env bash
# corvalen-render.exe (the Windows build, under Wine) writes byte for byte
# the file the Linux build's corvalen-render writes for the same count, seed
# and seconds: the arithmetic is defined float by float on both, so any
# difference is a fault, not a tolerance.
#   usage: cross_build_identity.sh LINUX-RENDER WINDOWS-RENDER
# CORVALEN_RUNNER runs the Windows program (scripts/wine-run.sh).
set -u
linux=$1
windows=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# count seed seconds: one voice; the default count; many voices over a
# field frame boundary; the largest seed; a length that is not a whole
# number of field frames.
cases=(
    "1 1 0.5"
    "100 1 2"
    "1000 42 1"
    "20000 7 0.25"
    "3 4294967295 0.123"
)
for case in "${cases[@]}"; do
    read -r count seed seconds <<<"$case"
    options=(--count "$count" --seed "$seed" --seconds "$seconds")
    "$linux" "${options[@]}" --out "$scratch/linux.wav" 2>"$scratch/linux.err" ||
        { echo "FAIL: $case: the Linux render failed: $(cat "$scratch/linux.err")" >&2; failures=$((failures + 1)); continue; }
    # Wine sees the Linux file system as drive Z:.
    "$CORVALEN_RUNNER" "$windows" "${options[@]}" --out "Z:${scratch//\//\\}\\windows.wav" \
        2>"$scratch/windows.err" ||
        { echo "FAIL: $case: the Windows render failed: $(cat "$scratch/windows.err")" >&2; failures=$((failures + 1)); continue; }
    if cmp -s "$scratch/linux.wav" "$scratch/windows.wav"; then
        echo "count $count, seed $seed, $seconds s: $(stat -c %s "$scratch/linux.wav") bytes, identical"
    else
        echo "FAIL: count $count, seed $seed, $seconds s: the files differ ($(cmp "$scratch/linux.wav" "$scratch/windows.wav" 2>&1 | head -n 1))" >&2
        failures=$((failures + 1))
    fi
    rm -f "$scratch/linux.wav" "$scratch/windows.wav"
done
[ "$failures" -eq 0 ] || { echo "$failures case(s) failed" >&2; exit 1; }
