#!/bin/sh
# Runs the real program on the current display and reads the icons its window
# hands the window manager (_NET_WM_ICON): the usual sizes, and a drawing in
# colour rather than a blank square. Works with or without a sound server:
# the "PortAudio Error" dialog, if one comes, is dismissed.
#   usage: window_icon.sh CORVALEN_PROGRAM
corvalen=$1
. "$(dirname "$0")/common.sh"
if [ -z "${DISPLAY:-}" ]; then
    echo "no DISPLAY: skipped"
    exit 77
fi

"$corvalen" > "$scratch/corvalen.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; rm -rf "$scratch"' EXIT

window=""
tries=0
while [ -z "$window" ] && [ "$tries" -lt 100 ]; do
    dialog=$(xdotool search --all --onlyvisible --pid "$pid" --name '^PortAudio Error$' 2>/dev/null | head -n 1)
    if [ -n "$dialog" ]; then
        xdotool windowactivate --sync "$dialog" key Return 2>/dev/null ||
            xdotool windowfocus --sync "$dialog" key Return 2>/dev/null || true
    fi
    window=$(xdotool search --all --onlyvisible --pid "$pid" --name '^Corvalen$' 2>/dev/null | head -n 1)
    tries=$((tries + 1))
    sleep 0.2
done
if [ -z "$window" ]; then
    fail "no Corvalen window appeared within 20 s: $(cat "$scratch/corvalen.log")"
    finish
fi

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
         }' > "$scratch/icons"

for size in 16x16 32x32 48x48 256x256; do
    grep -q "^$size " "$scratch/icons" || fail "no $size icon; the window has: $(cut -d' ' -f1 "$scratch/icons" | tr '\n' ' ')"
done
# At 48 x 48 the black ground and the coloured dots must both be there.
set -- $(grep '^48x48 ' "$scratch/icons" || echo "48x48 0 0")
[ "$2" -gt 400 ] || fail "the 48 x 48 icon has only $2 black pixels"
[ "$3" -gt 40 ] || fail "the 48 x 48 icon has only $3 coloured pixels"

finish
