#!/usr/bin/env bash
# Runs the real program on the current display and reads the icons its window
# hands the window manager (_NET_WM_ICON): the usual sizes, and a drawing in
# colour rather than a blank square. Works with or without a sound server:
# the "PortAudio Error" dialog, if one comes, is dismissed.
#   usage: window_icon.sh CORVALEN_PROGRAM
corvalen=$1
. "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
set -e
if [ -z "${DISPLAY:-}" ]; then
    echo "no DISPLAY: skipped"
    exit 77
fi

start_program "$corvalen"

window=""
tries=0
while [ -z "$window" ] && [ "$tries" -lt 100 ]; do
    dialog=$(windows_titled "PortAudio Error" | head -n 1)
    if [ -n "$dialog" ]; then
        xdotool windowactivate --sync "$dialog" key Return 2>/dev/null ||
            xdotool windowfocus --sync "$dialog" key Return 2>/dev/null || true
    fi
    window=$(windows_titled Corvalen | head -n 1)
    tries=$((tries + 1))
    sleep 0.2
done
[ -n "$window" ] || fail "no Corvalen window appeared within 20 s"

# _NET_WM_ICON is a run of icons: width, height, then width x height ARGB
# pixels. Report each size and, per icon, how many opaque pixels are black
# and how many are clearly coloured.
xprop -len 4000000 -notype -id "$window" 32c _NET_WM_ICON | sed 's/^[^=]*=//' | tr ',' '\n' |
    awk 'BEGIN { state = "width" }
         NF == 0 { next }
         state == "width" { w = $1; state = "height"; next }
         state == "height" { h = $1; left = w * h; black = 0; colour = 0; state = "pixels"; next }
         {
             a = int($1 / 16777216); r = int($1 / 65536) % 256; g = int($1 / 256) % 256; b = $1 % 256
             if (a == 255 && r + g + b < 30) black++
             hi = r; if (g > hi) hi = g; if (b > hi) hi = b
             lo = r; if (g < lo) lo = g; if (b < lo) lo = b
             if (a == 255 && hi - lo > 80) colour++
             if (--left == 0) { print w "x" h, black, colour; state = "width" }
         }' > "$TEST_DIR/icons"

for size in 16x16 32x32 48x48 256x256; do
    grep -q "^$size " "$TEST_DIR/icons" || fault "no $size icon; the window has: $(cut -d' ' -f1 "$TEST_DIR/icons" | tr '\n' ' ')"
done
# At 48 x 48 the black ground and the coloured dots must both be there.
set -- $(grep '^48x48 ' "$TEST_DIR/icons" || echo "48x48 0 0")
[ "$2" -gt 400 ] || fault "the 48 x 48 icon has only $2 black pixels"
[ "$3" -gt 40 ] || fault "the 48 x 48 icon has only $3 coloured pixels"

finish
