#!/usr/bin/env bash
# Makes docs/screenshot.png: the real window, frame included, on a private
# X server with a window manager and a private PulseAudio null sink so that
# it animates exactly as on a desktop with sound.
#   usage: docs/make_screenshot.sh BUILD_DIR
set -eu
if [ "${1:-}" = --help ] || [ $# -ne 1 ]; then
    echo "usage: docs/make_screenshot.sh BUILD_DIR"
    [ "${1:-}" = --help ]; exit
fi
. "$(dirname "$0")/../harness/desktop.sh"
build=$1
out=$(dirname "$0")/screenshot.png
work=$(mktemp -d)
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    stop_private_pulse
    stop_private_display
    rm -rf "$work"
}
trap cleanup EXIT

start_private_display "$work"
start_private_pulse "$work"
"$build/app/corvalen" >/dev/null 2>&1 & pids="$pids $!"
window=$(window_of_process "$!" Corvalen) || { echo "corvalen showed no window" >&2; exit 1; }
# Let the fountain fill the window.
sleep 4
# The frame's outer rectangle: the client area plus the window manager's
# borders and title bar (_NET_FRAME_EXTENTS = left, right, top, bottom).
x=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left X: *//p')
y=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left Y: *//p')
width=$(xwininfo -id "$window" | sed -n 's/.*Width: *//p')
height=$(xwininfo -id "$window" | sed -n 's/.*Height: *//p')
set -- $(xprop -id "$window" _NET_FRAME_EXTENTS | tr -dc '0-9 ')
import -window root "$work/root.png"
convert "$work/root.png" -crop "$((width + $1 + $2))x$((height + $3 + $4))+$((x - $1))+$((y - $3))" \
    +repage "$out"
echo "$out"
