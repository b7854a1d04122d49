#!/usr/bin/env bash
# The real audio path: corvalen plays through PortAudio into a private
# PulseAudio null sink, by the route the audio server names (see ROUTE in
# lib.sh); a recording of its monitor is stereo, not silent,
# inside +/-1, and has its energy where the voices' pitches are: square waves
# with fundamentals from about 290 to 589 Hz, so odd harmonics only.
# Usage: audio.sh CORVALEN WAV-ANALYSE
. "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
require_display
corvalen=$1
analyse=$2
recording="$TEST_DIR/recording.wav"

start_pulse
start_program "$corvalen" "${ROUTE_ARGS[@]}"
window=$(wait_for_window Corvalen) || exit 1
wait_for_playback
expect_route
record_playback "$recording" 4
close_window "$window"
wait_for_exit 30
expect_status 0
check_stderr_empty

# Bands: around the fundamentals, where second harmonics of the lower ones
# would lie (no fundamental or third harmonic there), and the third harmonics.
"$analyse" "$recording" 0-700 280-600 580-870 870-1770 >"$TEST_DIR/analysis" ||
    fail "cannot analyse the recording: $(cat "$TEST_DIR/parecord.log")"
cat "$TEST_DIR/analysis"
value() { awk -v key="$1" '$1 == key { $1 = ""; print substr($0, 2) }' "$TEST_DIR/analysis"; }
band() { awk -v low="$1" '$1 == "band" && $2 == low { print $4 }' "$TEST_DIR/analysis"; }

[ "$(value channels)" -eq 2 ] || fail "the recording is not stereo"
holds "$(value frames) >= 44100 * 2" || fail "the recording is too short: $(value frames) frames"
read -r left right <<<"$(value rms)"
audible "$left" "$right" || fail "the recording is silent: RMS $left, $right"
holds "$(value rms-difference) > 0.0005" || fail "both channels carry the same signal: no panning"
holds "$(value peak) <= 1" || fail "the signal leaves +/-1: peak $(value peak)"
holds "$(band 280) >= 0.8 * $(band 0)" ||
    fail "the energy up to 700 Hz is not mostly between 280 and 600 Hz: $(band 280) of $(band 0)"
holds "$(band 870) > 10 * $(band 580)" ||
    fail "no square waves: third harmonics $(band 870), second harmonics $(band 580)"
note "stereo, not silent, inside +/-1, fundamentals and odd harmonics where expected"
