#!/usr/bin/env bash
# The real window: titled "Corvalen", 350 x 250 with its frame, centred on the
# screen, black with coloured particles that move; closing it ends the
# program with status 0 and nothing on stderr. At count 1, one dot.
# Usage: window.sh CORVALEN
. "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
require_display
corvalen=$1

# With sound running the window animates; without it, it would stand still.
start_pulse
start_program "$corvalen"
window=$(wait_for_window Corvalen) || exit 1

read -r screen_width screen_height < <(xwininfo -root | awk '/^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF } END { print w, h }')
expected="$(((screen_width - 350) / 2)) $(((screen_height - 250) / 2)) 350 250"
# The window is centred once mapped: poll rather than guess how long that takes.
centred() {
    [ "$(outer_geometry "$window")" = "$expected" ]
}
wait_until "$PATIENCE" centred ||
    fail "outer geometry (x y width height) is $(outer_geometry "$window"), expected $expected"
note "outer geometry $expected"

# Black background with coloured particles: most pixels pure black, and
# particles in several colours (grey would be the default background).
# pixel_census IMAGE prints: black-pixels coloured-pixels distinct-colours all-pixels
pixel_census() {
    convert "$1" -depth 8 txt:- | awk '
        NR > 1 {
            split($2, c, /[(),]/)
            all++
            if (c[2] == 0 && c[3] == 0 && c[4] == 0) black++
            else if (c[2] != c[3] || c[3] != c[4]) { coloured++; colours[$2] = 1 }
        }
        END { print black + 0, coloured + 0, length(colours), all + 0 }'
}

wmctrl -i -a "$window"
first="$TEST_DIR/first.png"
second="$TEST_DIR/second.png"
# particles_shown: a screenshot, and whether it shows coloured particles.
particles_shown() {
    screenshot "$window" "$first"
    read -r black coloured colours all < <(pixel_census "$first")
    [ "$coloured" -ge 20 ] && [ "$colours" -ge 3 ]
}
wait_until --every 0.5 "$PATIENCE" particles_shown ||
    fail "no coloured particles: $coloured coloured pixels in $colours colours, $black of $all black"
note "$black of $all pixels black, $coloured coloured pixels in $colours colours"
[ $((black * 100)) -ge $((all * 80)) ] || fail "background not black: only $black of $all pixels black"

# The particles move: a later screenshot differs.
particles_moved() {
    screenshot "$window" "$second"
    changed=$(different_pixels "$first" "$second")
    [ "$changed" -gt 0 ]
}
sleep 0.5
wait_until --every 0.5 "$PATIENCE" particles_moved || fail "the particles do not move"
note "$changed pixels changed between two screenshots"

close_window "$window"
wait_for_exit 30
expect_status 0
check_stderr_empty
note "closed: exit status 0, stderr empty"

# The count reaches the window: at count 1 every screenshot shows at most one
# dot (its pixels inside one 7 x 7 box: a 6 x 6 ellipse's outline covers
# seven pixels each way), and one shows it; 100 particles,
# the count without an argument, would fill several boxes at once.
# dot_box IMAGE prints: pixels-not-black width height (of their bounding box)
dot_box() {
    convert "$1" -depth 8 txt:- | awk '
        NR > 1 && $3 != "#000000" {
            split($1, at, /[,:]/)
            if (!n++) { x0 = x1 = at[1]; y0 = y1 = at[2] }
            if (at[1] < x0) x0 = at[1]; if (at[1] > x1) x1 = at[1]
            if (at[2] < y0) y0 = at[2]; if (at[2] > y1) y1 = at[2]
        }
        END { print n + 0, n ? x1 - x0 + 1 : 0, n ? y1 - y0 + 1 : 0 }'
}
start_program "$corvalen" 1
window=$(wait_for_window Corvalen) || exit 1
wmctrl -i -a "$window"
# dot_seen_five_times: a screenshot, which must show one dot at most;
# whether five of them have shown it.
seen=0
shots=0
dot_seen_five_times() {
    screenshot "$window" "$first"
    shots=$((shots + 1))
    read -r pixels width height < <(dot_box "$first")
    [ "$width" -le 7 ] && [ "$height" -le 7 ] ||
        fail "count 1: $pixels pixels not black in a box of $width x $height, more than one dot"
    [ "$pixels" -gt 0 ] && seen=$((seen + 1))
    [ "$seen" -ge 5 ]
}
wait_until "$PATIENCE" dot_seen_five_times || fail "count 1: the dot showed in only $seen of $shots screenshots"
close_window "$window"
wait_for_exit 30
expect_status 0
check_stderr_empty
note "count 1: one dot at most in each of $shots screenshots, seen in $seen"
