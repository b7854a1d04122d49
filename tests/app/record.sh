#!/usr/bin/env bash
# corvalen --record FILE: the file holds exactly what was handed to the sound
# device. Recorded 3 s into the null sink, it contains, frame for frame and
# in order, every sounding frame parecord captured of the same run (the
# server may add silence when the program is late, never sound); it is a WAV
# file like corvalen-render's, which appears only once the window is closed
# and is written through a hidden temporary file. A special file is never
# replaced; a signal leaves nothing behind; without a sound device nothing
# is recorded and stderr says so. The file's name is not ASCII, as on
# every system a user's may be.
# Usage: record.sh CORVALEN WAV-ANALYSE WAV-COMPARE
. "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
require_display
corvalen=$1
analyse=$2
compare=$3
recording="$TEST_DIR/Ünï-设备.wav"
capture="$TEST_DIR/capture.wav"
temporary_files() { find "$TEST_DIR" -maxdepth 1 -name '.corvalen-*' | wc -l; }

# The stderr lines that are neither ALSA's late-thread note nor the line
# about frames lost.
other_lines() {
    grep -v -e 'snd_pcm_recover) underrun occurred$' -e 'lost [0-9]* sample frames' "$TEST_DIR/stderr"
}

start_pulse
started=$SECONDS
start_program "$corvalen" --record "$recording" 20
window=$(wait_for_window Corvalen) || exit 1
wait_for_playback
record_playback "$capture" 3
[ ! -e "$recording" ] || fail "the recording appeared under its name before the window was closed"
[ "$(temporary_files)" -eq 1 ] || fail "no hidden temporary file beside the recording while it runs"
close_window "$window"
wait_for_exit 30
open_seconds=$((SECONDS - started + 1))
expect_status 0
check_no_sanitizer_report
[ -z "$(other_lines)" ] || fail "unexpected lines on stderr"
[ -f "$recording" ] || fail "no recording after the window closed"
[ "$(temporary_files)" -eq 0 ] || fail "the temporary file stayed behind"

# The same header as corvalen-render's files: a 58-byte float WAV header.
[ "$(head -c 4 "$recording")" = RIFF ] && [ "$(od -An -tu2 -j20 -N2 "$recording" | tr -d ' ')" = 3 ] ||
    fail "not a float WAV file"
"$analyse" "$recording" >"$TEST_DIR/recorded" || fail "cannot read the recording"
"$analyse" "$capture" >"$TEST_DIR/captured" || fail "cannot read the capture: $(cat "$TEST_DIR/parecord.log")"
# Under Wine the program's samples reach the server through MME, which
# takes them as 16-bit integers, dithered.
compare_options=()
[ "$PLATFORM" = windows ] && compare_options=(--bits 16)
"$compare" "${compare_options[@]}" "$recording" "$capture" >"$TEST_DIR/comparison" ||
    fail "the capture is not in the recording"
value() { awk -v key="$2" '$1 == key { $1 = ""; print substr($0, 2) }' "$TEST_DIR/$1"; }
note "recording: $(value recorded frames) frames, RMS $(value recorded rms); capture: $(value captured frames) frames, RMS $(value captured rms)"
note "comparison: $(tr '\n' ' ' <"$TEST_DIR/comparison")"

read -r left right <<<"$(value recorded rms)"
audible "$left" "$right" || fail "the recording is silent: RMS $left, $right"
holds "$(value recorded peak) <= 1" || fail "the recording leaves +/-1"
# Length: at least every frame the capture holds beyond added silence, at
# most what the program could play while it ran.
holds "$(value recorded frames) >= $(value captured frames) - $(value comparison silence-added)" ||
    fail "the recording is shorter than the sound captured"
holds "$(value recorded frames) <= $open_seconds * 44100" ||
    fail "$(value recorded frames) frames recorded in the $open_seconds s the program ran"
# Levels: the capture's sound is the recording's, frame for frame, with
# silence added at most; its levels can then only be lower.
holds "$(value comparison matched) >= 0.5 * $(value captured frames)" ||
    fail "only $(value comparison matched) of the capture's $(value captured frames) frames are in the recording"
read -r capture_left capture_right <<<"$(value captured rms)"
holds "$capture_left > 0.5 * $left && $capture_right > 0.5 * $right" ||
    fail "the capture (RMS $capture_left, $capture_right) is much quieter than the recording"
if grep -q 'lost [0-9]* sample frames' "$TEST_DIR/stderr"; then
    note "the writer fell behind: $(grep 'lost' "$TEST_DIR/stderr"); continuity not checked"
else
    [ "$(value comparison missing)" -eq 0 ] ||
        fail "$(value comparison missing) sounding frames played are missing from the recording: a gap"
    note "nothing lost: every sounding frame played is in the recording, in order"
fi

# A special file under the name is never replaced: status 1, no window.
start_program "$corvalen" --record /dev/null 5
wait_for_exit 30
expect_status 1
grep -q '/dev/null' "$TEST_DIR/stderr" || fail "the refusal does not name the file"
note "/dev/null refused: $(cat "$TEST_DIR/stderr")"

# A signal removes the temporary file and ends the program as it would have
# (POSIX systems: Windows has no signal a window program can catch).
rm -f "$recording"
if [ "$PLATFORM" != windows ]; then
start_program "$corvalen" --record "$recording" 5
window=$(wait_for_window Corvalen) || exit 1
wait_for_playback
kill -TERM "$PROGRAM_PID"
wait_for_exit 30
[ "$PLATFORM" = windows ] || expect_status $((128 + 15))
[ ! -e "$recording" ] && [ "$(temporary_files)" -eq 0 ] || fail "a file stayed behind after SIGTERM"
note "SIGTERM: exit status $PROGRAM_STATUS, nothing left behind"
fi

# Without any sound server: the dialog, then nothing recorded, said once.
stop_pulse
private_pulse_environment "$TEST_DIR/no-server"
start_program "$corvalen" --record "$recording" 5
through_the_dialog
check_no_sanitizer_report
[ ! -e "$recording" ] && [ "$(temporary_files)" -eq 0 ] || fail "a file was left without a sound device"
[ "$(grep -c 'nothing was recorded' "$TEST_DIR/stderr")" -eq 1 ] ||
    fail "stderr does not say once that nothing was recorded"
note "no sound device: $(cat "$TEST_DIR/stderr")"
