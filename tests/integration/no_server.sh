#!/usr/bin/env bash
# No audio server at all: exactly one "PortAudio Error" dialog; once it is
# dismissed the "Corvalen" window is there and stands still (no refresh
# timer); closing it ends the program with status 0.
# Usage: no_server.sh CORVALEN
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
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
screenshot "$window" "$TEST_DIR/first.png"
sleep 1.5
screenshot "$window" "$TEST_DIR/second.png"
changed=$(different_pixels "$TEST_DIR/first.png" "$TEST_DIR/second.png")
[ "$changed" -eq 0 ] || fail "the window animates without sound: $changed pixels changed"
note "window stands still"

close_window "$window"
wait_for_exit 30
expect_status 0
check_stderr_empty
note "closed: exit status 0, stderr empty"
