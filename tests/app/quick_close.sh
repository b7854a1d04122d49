#!/usr/bin/env bash
# Closing the window is quick whatever the count: the window leaves the
# screen at once and the program ends within half a second, even when every
# buffer mixes a million voices (a stop that waited for such a mix, then for
# the queued sound to play out, took two seconds). Measured from outside:
# from the close request to the window unmapped, and to the process ended.
# Usage: quick_close.sh CORVALEN [COUNT...]
. "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
require_display
corvalen=$1
shift
counts=("${@:-100}")
[ $# -gt 0 ] || counts=(100 1000000)

# The bound checked: one second, twice what is asked, on an idle machine; on
# a loaded one (more runnable tasks than cores) three; in a sanitizer build,
# whose library calls take many times longer (and may be waited for ten
# seconds at most), thirty.
if ldd "$corvalen" | grep -qE 'lib(t|a)san'; then
    bound=30
    # A frame of a million particles takes half a minute there, and the
    # close waits for the frame under way.
    [ $# -gt 0 ] || counts=(100 20000)
elif awk -v cores="$(nproc)" '{ exit !($1 > cores) }' /proc/loadavg; then
    bound=3
else
    bound=1
fi
note "bound: $bound s (load $(cut -d' ' -f1 /proc/loadavg) on $(nproc) cores)"

now() { date +%s.%N; }
elapsed() { awk -v from="$1" -v to="$(now)" 'BEGIN { printf "%.2f", to - from }'; }
within() { awk -v t="$1" -v bound="$bound" 'BEGIN { exit !(t <= bound) }'; }

start_pulse
for count in "${counts[@]}"; do
    start_program "$corvalen" "$count"
    window=$(wait_for_window Corvalen) || exit 1
    wait_for_playback
    sleep 2
    asked=$(now)
    close_window "$window"
    # Measured, whether or not within the bound; judged below.
    wait_until --every 0.02 "$bound" window_closed "$window" || true
    hidden=$(elapsed "$asked")
    wait_until --every 0.02 "$bound" program_ended || true
    ended=$(elapsed "$asked")
    wait_for_exit "$PATIENCE"
    expect_status 0
    check_no_sanitizer_report
    note "count $count: window gone after $hidden s, program ended after $ended s"
    within "$hidden" || fault "count $count: the window was still on screen $hidden s after the close"
    within "$ended" || fault "count $count: the program still ran $ended s after the close"
    [ -z "$(windows_titled "PortAudio Error")" ] || fault "count $count: a dialog appeared"
done
finish
