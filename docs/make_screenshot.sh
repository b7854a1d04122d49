#!/bin/sh
# Makes docs/screenshot.png: the real window, frame included, on a private
# X server with a window manager and a private PulseAudio null sink so that
# it animates exactly as on a desktop with sound.
#   usage: docs/make_screenshot.sh BUILD_DIR [DISPLAY_NUMBER]
set -eu
build=$1
display=:${2:-99}
out=$(dirname "$0")/screenshot.png
work=$(mktemp -d)
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    PULSE_RUNTIME_PATH=$work pulseaudio --kill 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x1024x24 >/dev/null 2>&1 & pids="$pids $!"
sleep 1
DISPLAY=$display openbox >/dev/null 2>&1 & pids="$pids $!"
export PULSE_RUNTIME_PATH=$work DISPLAY=$display
pulseaudio --daemonize=yes --exit-idle-time=-1 -n --load="module-null-sink sink_name=out" \
    --load=module-native-protocol-unix 2>/dev/null
"$build/app/corvalen" >/dev/null 2>&1 & pids="$pids $!"
sleep 4
window=$(xdotool search --onlyvisible --name '^Corvalen$' | head -n 1)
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
