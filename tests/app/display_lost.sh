#!/usr/bin/env bash
# corvalen without its display. None at all, or one that cannot be opened:
# one line, status 1, and nothing made first (no recording, no hidden
# temporary file). The display lost under a running program, its X server
# killed as a crash would: one line saying so, status 1, and the recording
# kept: what was recorded until then in place under its name, or, when no
# sound had been played, nothing; never the temporary file.
# Usage: display_lost.sh CORVALEN WAV-ANALYSE
. "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
corvalen=$1
analyse=$2
recording="$TEST_DIR/cut short.wav"
temporary() { find "$TEST_DIR" -maxdepth 1 -name '.corvalen-*'; }
nothing_left() { [ ! -e "$recording" ] && [ -z "$(temporary)" ]; }
trap 'stop_private_display; cleanup' EXIT

# A display number no server listens on.
unused=99
while [ -e "/tmp/.X11-unix/X$unused" ] || [ -e "/tmp/.X$unused-lock" ]; do
    unused=$((unused + 1))
done

# No display: what the environment lacks, what the line must say, and the
# program's arguments.
while IFS='|' read -r label environment says arguments; do
    words=()
    for word in $arguments; do
        [ "$word" = RECORDING ] && word=$recording
        words+=("$word")
    done
    # shellcheck disable=SC2086 # the environment's words, split on purpose
    start_program env -u WAYLAND_DISPLAY $environment "$corvalen" "${words[@]}"
    wait_for_exit 30
    check_no_sanitizer_report
    [ "$PROGRAM_STATUS" -eq 1 ] || fault "$label: exit status $PROGRAM_STATUS, expected 1"
    [ "$(wc -l <"$TEST_DIR/stderr")" -eq 1 ] && grep -q "^corvalen: .*$says" "$TEST_DIR/stderr" ||
        fault "$label: stderr is not the one line saying \"$says\": $(cat "$TEST_DIR/stderr")"
    nothing_left || fault "$label: a file was made: $(ls -A "$TEST_DIR")"
    note "$label: $(cat "$TEST_DIR/stderr")"
done <<TABLE
no DISPLAY, recording|-u DISPLAY|DISPLAY is not set|--record RECORDING 5
no DISPLAY|-u DISPLAY|DISPLAY is not set|5
no server at DISPLAY, recording|DISPLAY=:$unused|":$unused" cannot be opened|--record RECORDING 5
TABLE

# The display's X server killed while the program records: the sound up to
# then, at least what had been written, is the file.
start_private_display "$TEST_DIR" 640x480 || fail "no private display"
start_pulse
start_program "$corvalen" --record "$recording" 20
wait_for_window Corvalen >/dev/null || exit 1
wait_for_playback
# Half a second of sound written to the temporary file.
half_a_second_written() { [ "$(stat -c %s "$(temporary)" 2>/dev/null || echo 0)" -gt 176400 ]; }
wait_until "$PATIENCE" half_a_second_written || fail "nothing is written to the temporary file"
written=$(stat -c %s "$(temporary)")
kill -KILL "$XVFB_PID"
wait "$XVFB_PID" 2>/dev/null
stop_private_display
wait_for_exit 30
check_no_sanitizer_report
expect_status 1
grep -q '^corvalen: the connection to the display was lost$' "$TEST_DIR/stderr" ||
    fault "stderr does not say that the display was lost"
grep -qF "recorded until then is in \"$recording\"" "$TEST_DIR/stderr" ||
    fault "stderr does not say where the recording is"
[ -z "$(temporary)" ] || fault "the temporary file stayed behind"
[ -f "$recording" ] || fail "no recording after the display was lost"
"$analyse" "$recording" >"$TEST_DIR/recorded" || fail "the recording cannot be read"
value() { awk -v key="$1" '$1 == key { $1 = ""; print substr($0, 2) }' "$TEST_DIR/recorded"; }
holds "$(stat -c %s "$recording") >= $written" || fault "the recording is shorter than what had been written"
read -r left right <<<"$(value rms)"
audible "$left" "$right" || fault "the recording is silent: RMS $left, $right"
note "display lost while recording: $(value frames) frames kept ($written bytes written before); $(tr '\n' ' ' <"$TEST_DIR/stderr")"
stop_pulse

# The same with no sound played (no audio server; the dialog saying so is
# up): the recording is removed, and stderr says so.
rm -f "$recording"
start_private_display "$TEST_DIR" 640x480 || fail "no private display"
private_pulse_environment "$TEST_DIR/no-server"
start_program "$corvalen" --record "$recording" 5
wait_for_window "PortAudio Error" >/dev/null || exit 1
kill -KILL "$XVFB_PID"
wait "$XVFB_PID" 2>/dev/null
stop_private_display
wait_for_exit 30
check_no_sanitizer_report
expect_status 1
grep -q 'the connection to the display was lost' "$TEST_DIR/stderr" && grep -q 'nothing was recorded' "$TEST_DIR/stderr" ||
    fault "stderr does not say that the display was lost and nothing was recorded"
nothing_left || fault "a file stayed behind: $(ls -A "$TEST_DIR")"
note "display lost before any sound: $(tr '\n' ' ' <"$TEST_DIR/stderr")"
finish
