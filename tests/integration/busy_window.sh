#!/usr/bin/env bash
# Frames that cost more than the 10 ms between two ticks (many particles in a
# window as large as the screen) must not freeze the rest of the program:
# the window appears at its size, resizes take effect, and a close ends the
# program within a few seconds.
# Usage: busy_window.sh CORVALEN
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
corvalen=$1
count=${2:-20000}
# How long a close may take to take effect (a resize: four times as long). Far more than a
# frame costs here; a window whose frames starve the event loop never gets
# there at all.
PROMPT=${PROMPT:-5}

# wait_for_client_size WINDOW WIDTH HEIGHT WHAT
wait_for_client_size() {
    local deadline=$((SECONDS + 4 * PROMPT))
    while :; do
        read -r _ _ size_w size_h < <(client_geometry "$1")
        [ "$size_w $size_h" = "$2 $3" ] && return 0
        [ $SECONDS -lt $deadline ] || fail "$4: client area ${size_w} x ${size_h}, expected $2 x $3"
        sleep 0.2
    done
}

start_pulse
start_program "$corvalen" "$count"
window=$(wait_for_window Corvalen) || exit 1
read -r _ _ width height < <(outer_geometry "$window")
[ "$width $height" = "350 250" ] || fail "the window appeared at $width x $height, expected 350 x 250"
wait_for_playback

read -r screen_width screen_height < <(xwininfo -root | awk '/^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF } END { print w, h }')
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
