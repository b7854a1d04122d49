#!/usr/bin/env bash
# Frames that cost more than the 10 ms between two ticks (many particles in a
# window larger than the screen) must not freeze the rest of the program:
# the window appears at its size, resizes take effect, and a close ends the
# program within a few seconds.
# Usage: busy_window.sh CORVALEN [COUNT]
. "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
require_display
corvalen=$1
count=${2:-20000}
# How long a close may take to take effect (a resize: four times as long).
# Far more than a frame costs here; a window whose frames starve the event
# loop never gets there at all. A sanitizer build draws a frame of this size
# in seconds rather than milliseconds, and a close waits for the frame under
# way.
if ldd "$corvalen" | grep -qE 'lib(t|a)san'; then
    PROMPT=${PROMPT:-30}
else
    PROMPT=${PROMPT:-5}
fi

# wait_for_client_size WINDOW WIDTH HEIGHT WHAT
wait_for_client_size() {
    wait_until $((4 * PROMPT)) client_size_is "$1" "$2" "$3" ||
        fail "$4: client area $(client_geometry "$1" | cut -d' ' -f3- | sed 's/ / x /'), expected $2 x $3"
}

outer_size_is() {
    [ "$(outer_geometry "$1" | cut -d' ' -f3-)" = "$2 $3" ]
}

start_pulse
start_program "$corvalen" "$count"
window=$(wait_for_window Corvalen) || exit 1
wait_until $((4 * PROMPT)) outer_size_is "$window" 350 250 ||
    fail "the window is $(outer_geometry "$window" | cut -d' ' -f3-), expected 350 250"
wait_for_playback

# Resizes asked for while frames are expensive take effect, both ways.
for size in "3000 2000" "330 200" "3000 2000"; do
    read -r w h <<<"$size"
    xdotool windowsize "$window" "$w" "$h"
    started=$SECONDS
    wait_for_client_size "$window" "$w" "$h" "resize to $w x $h"
    note "resized to $w x $h in about $((SECONDS - started)) s"
done
sleep 2

close_window "$window"
wait_for_exit "$PROMPT"
expect_status 0
check_no_sanitizer_report
note "closed within $PROMPT s"
