#!/usr/bin/env bash
# The audio server dies while corvalen plays and a new one starts: corvalen
# says once, in its own words, that the sound stopped, plays into the new
# server's null sink within seconds (recorded there: stereo, not silent), says
# that it plays again, and still closes with status 0 and no dialog.
# Usage: server_back.sh CORVALEN WAV-ANALYSE
. "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
require_display
corvalen=$1
analyse=$2
recording="$TEST_DIR/recording.wav"
lost="corvalen: the sound output stopped; it will be reopened as soon as it can be"
back="corvalen: the sound output plays again"

# corvalen's stderr, line by line (a Windows program ends its lines with
# CR LF).
said() {
    tr -d '\r' <"$TEST_DIR/stderr"
}

# line_said TEXT: whether corvalen has written the line TEXT to stderr.
line_said() {
    said | grep -qxF "$1" && return 0
    kill -0 "$PROGRAM_PID" 2>/dev/null || fail "corvalen ended while waiting for \"$1\""
    return 1
}

# wait_for_line TEXT: waits until corvalen has written the line TEXT to stderr.
wait_for_line() {
    wait_until "$PATIENCE" line_said "$1" || fail "no \"$1\" on stderr within $PATIENCE s"
}

start_pulse
start_program "$corvalen" "${ROUTE_ARGS[@]}"
window=$(wait_for_window Corvalen) || exit 1
wait_for_playback
expect_route
kill_pulse
note "audio server killed"
wait_for_line "$lost"

# Without a server it keeps trying, quietly: one line, whatever the wait.
sleep 2
start_pulse
note "audio server started again"
wait_for_playback
wait_for_line "$back"
expect_route
record_playback "$recording" 3

close_window "$window"
wait_for_exit 30
expect_status 0
check_no_sanitizer_report
[ -z "$(windows_titled "PortAudio Error")" ] || fail "a dialog appeared"
[ "$(said | grep -cxF "$lost")" -eq 1 ] || fail "the loss was not said exactly once"
[ "$(said | grep -cxF "$back")" -eq 1 ] || fail "the return was not said exactly once"
# Besides its own two lines, only what Debian's PortAudio prints itself as the
# stream breaks (a few of its lines, and one saying how many more were left
# out) and ALSA's notes on an underrun, which, when the server goes at that
# moment, include the failed recovery.
others=$(said | grep -vxF -e "$lost" -e "$back" |
    grep -vE "^Expression '.*' failed in 'src/hostapi/alsa/pa_linux_alsa.c', line: [0-9]+$" |
    grep -vE "^corvalen: [0-9]+ more lines? of the audio library's diagnostics (was|were) left out$" |
    grep -vxF "corvalen: the audio library's further diagnostics are left out" |
    grep -vE 'snd_pcm_recover\) (underrun occurred|cannot recovery from underrun, prepare failed: .*)$')
[ -z "$others" ] || fail "unexpected lines on stderr: $others"

"$analyse" "$recording" 0-700 >"$TEST_DIR/analysis" ||
    fail "cannot analyse the recording: $(cat "$TEST_DIR/parecord.log")"
cat "$TEST_DIR/analysis"
value() { awk -v key="$1" '$1 == key { $1 = ""; print substr($0, 2) }' "$TEST_DIR/analysis"; }
[ "$(value channels)" -eq 2 ] || fail "the recording is not stereo"
read -r left right <<<"$(value rms)"
audible "$left" "$right" || fail "the new server hears silence: RMS $left, $right"
note "sound lost, said once, and back from the new server"
echo "--- corvalen's stderr:"
cat "$TEST_DIR/stderr"
