#!/usr/bin/env bash
# The audio server dies while corvalen plays: no crash, no hang. The loss is
# noticed (the dead stream let go of), so the window closes with no
# "PortAudio Error" dialog (any that comes is dismissed, then reported) and
# the program ends with status 0.
# Usage: server_killed.sh CORVALEN
. "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
require_display
corvalen=$1

start_pulse
start_program "$corvalen" "${ROUTE_ARGS[@]}"
window=$(wait_for_window Corvalen) || exit 1
wait_for_playback
expect_route
sleep 1
kill_pulse
note "audio server killed"
sleep 2
kill -0 "$PROGRAM_PID" 2>/dev/null || { wait_for_exit 1; fail "corvalen ended (status $PROGRAM_STATUS) when the server died"; }

# ended_past_dialogs: whether the program has ended; dismisses, and counts,
# any dialog it shows meanwhile.
dismissed=0
ended_past_dialogs() {
    program_ended && return 0
    for dialog in $(windows_titled "PortAudio Error"); do
        note "dismissing dialog: $(xdotool getwindowname "$dialog")"
        press_return "$dialog"
        dismissed=$((dismissed + 1))
    done
    return 1
}

close_window "$window"
wait_until "$PATIENCE" ended_past_dialogs ||
    fail "corvalen hangs after its window was closed ($dismissed dialogs dismissed)"
wait_for_exit 1
expect_status 0
check_no_sanitizer_report
[ "$dismissed" -eq 0 ] || fail "$dismissed \"PortAudio Error\" dialogs at the close"
note "ended with status 0, no dialog"
