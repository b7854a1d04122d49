#!/usr/bin/env bash
# No audio server at all: exactly one "PortAudio Error" dialog; once it is
# dismissed the "Corvalen" window is there and stands still (no refresh
# timer); closing it ends the program with status 0.
# Usage: no_server.sh CORVALEN
. "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
require_display
corvalen=$1

private_pulse_environment "$TEST_DIR"
start_program "$corvalen"
dialog=$(wait_for_window "PortAudio Error") || exit 1
sleep 1
dialogs=$(windows_titled "PortAudio Error" | wc -l)
[ "$dialogs" -eq 1 ] || fail "$dialogs \"PortAudio Error\" dialogs, expected one"
note "dialog: $(xdotool getwindowname "$dialog")"
press_return "$dialog"

window=$(wait_for_window Corvalen) || exit 1
sleep 1
[ -z "$(windows_titled "PortAudio Error")" ] || fail "another \"PortAudio Error\" dialog after the first"
wmctrl -i -a "$window"
# Every paint draws the next frame of the field, so a repaint the system asks
# for (an expose, the window minimised and restored) legitimately moves the
# particles once or twice. A running refresh timer moves them between any two
# screenshots: the window stands still when at least half of eight intervals
# of half a second show no change at all.
screenshot "$window" "$TEST_DIR/shot0.png"
moved=0
for shot in $(seq 8); do
    sleep 0.5
    screenshot "$window" "$TEST_DIR/shot$shot.png"
    changed=$(different_pixels "$TEST_DIR/shot$((shot - 1)).png" "$TEST_DIR/shot$shot.png")
    [ "$changed" -eq 0 ] || moved=$((moved + 1))
done
[ "$moved" -le 4 ] || fail "the window animates without sound: it changed in $moved of 8 half seconds"
note "window stands still (changed in $moved of 8 half seconds)"

close_window "$window"
wait_for_exit 30
expect_status 0
check_stderr_empty
note "closed: exit status 0, stderr empty"
