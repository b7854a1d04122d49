#!/usr/bin/env bash
# corvalen-render.exe (the Windows build, under Wine) writes byte for byte
# the file the Linux build's corvalen-render writes for the same count, seed
# and seconds: the arithmetic is defined float by float on both, so any
# difference is a fault, not a tolerance.
#   usage: cross_build_identity.sh LINUX-RENDER WINDOWS-RENDER
# CORVALEN_RUNNER runs the Windows program (scripts/wine-run.sh). Its
# videos are compared with the Linux build's in tests/video.
. "$(dirname "${BASH_SOURCE[0]}")/../../support/lib.sh"
linux=$1
windows=$2

# count seed seconds: one voice; the default count; many voices over a
# field step boundary; the largest seed; a length that is not a whole
# number of field steps.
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
    if ! "$linux" "${options[@]}" --out "$TEST_DIR/linux.wav" 2>"$TEST_DIR/linux.err"; then
        fault "$case: the Linux render failed: $(cat "$TEST_DIR/linux.err")"
        continue
    fi
    # Wine sees the Linux file system as drive Z:.
    if ! "$CORVALEN_RUNNER" "$windows" "${options[@]}" --out "Z:${TEST_DIR//\//\\}\\windows.wav" \
        2>"$TEST_DIR/windows.err"; then
        fault "$case: the Windows render failed: $(cat "$TEST_DIR/windows.err")"
        continue
    fi
    if cmp -s "$TEST_DIR/linux.wav" "$TEST_DIR/windows.wav"; then
        note "count $count, seed $seed, $seconds s: $(stat -c %s "$TEST_DIR/linux.wav") bytes, identical"
    else
        fault "count $count, seed $seed, $seconds s: the files differ ($(cmp "$TEST_DIR/linux.wav" "$TEST_DIR/windows.wav" 2>&1 | head -n 1))"
    fi
    rm -f "$TEST_DIR/linux.wav" "$TEST_DIR/windows.wav"
done

finish
