#!/usr/bin/env bash
# The audio server killed and restarted at once, again and again, while
# corvalen plays, by the route the audio server names (see ROUTE in
# lib.sh). Whatever state that leaves the audio library in (Debian's own
# PortAudio leaves its thread spinning on the dead connection with
# PipeWire's ALSA plugin, failing the same check millions of times a
# second, and never lets go of the stream): stderr gets a few lines per
# restart, not a flood; with WAV-ANALYSE, the sound is back in the new
# server after each restart (recorded there, not silent), by the same
# route; nothing is left behind (on Linux: as many threads and open files
# after the restarts as before them); the window stays responsive; and
# closing it ends the program within a second, with status 0 and no
# dialog.
# Usage: server_restarts.sh CORVALEN [WAV-ANALYSE [ROUNDS]]
. "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
require_display
corvalen=$1
analyse=${2:-}
rounds=${3:-5}
# A few lines a restart: PortAudio's own, the program's two, one saying how
# many of PortAudio's were left out.
most_lines=$((8 * rounds))
if ldd "$corvalen" 2>/dev/null | grep -qE 'lib(t|a)san'; then
    bound=30
elif awk -v cores="$(nproc)" '{ exit !($1 > cores) }' /proc/loadavg; then
    bound=3
else
    bound=1
fi

# sound_back ROUND: whether a second recorded from the server's null sink
# is not silent in either channel.
sound_back() {
    local left right
    if something_plays; then
        record_playback "$TEST_DIR/round.wav" 1
        if "$analyse" "$TEST_DIR/round.wav" 0-700 >"$TEST_DIR/analysis" 2>/dev/null; then
            read -r left right < <(awk '$1 == "rms" { print $2, $3 }' "$TEST_DIR/analysis")
            audible "${left:-0}" "${right:-0}" && return 0
        fi
    fi
    kill -0 "$PROGRAM_PID" 2>/dev/null || fail "corvalen ended after restart $1"
    return 1
}

# wait_for_sound ROUND: waits until the sound is back. A stream lost in the
# restart counts as lost after 3 s without calling back, and its abort may
# then hang for another second before the output is opened beside it.
wait_for_sound() {
    wait_until --every 0.5 "$PATIENCE" sound_back "$1" ||
        fail "no sound in the new server within $PATIENCE s of restart $1"
}

start_pulse
start_program "$corvalen" "${ROUTE_ARGS[@]}"
window=$(wait_for_window Corvalen) || exit 1
wait_for_playback
expect_route
sleep 1
[ "$PLATFORM" = linux ] && read -r threads files < <(leftovers)
for round in $(seq "$rounds"); do
    kill_pulse
    sleep 0.1
    start_pulse
    sleep 3
    kill -0 "$PROGRAM_PID" 2>/dev/null || fail "corvalen ended after restart $round"
    if [ -n "$analyse" ]; then
        started=$SECONDS
        wait_for_sound "$round"
        note "restart $round: sound back within $((SECONDS - started + 3)) s"
        expect_route
    fi
    lines=$(wc -l <"$TEST_DIR/stderr")
    note "restart $round: $lines lines on stderr ($(wc -c <"$TEST_DIR/stderr") bytes)"
    [ "$lines" -le "$most_lines" ] || fail "$lines lines on stderr after $round restarts"
done
# A stream lost and replaced leaves nothing running or open behind it: a
# thread more or a few files more at most (a library's helper thread may
# come and go).
if [ "$PLATFORM" = linux ]; then
    read -r threads_after files_after < <(leftovers)
    note "threads $threads -> $threads_after, open files $files -> $files_after after $rounds restarts"
    [ "$threads_after" -le $((threads + 1)) ] && [ "$files_after" -le $((files + 4)) ] ||
        fail "left behind by $rounds restarts: threads $threads -> $threads_after, open files $files -> $files_after"
fi
xdotool windowsize "$window" 300 200
wait_until "$PATIENCE" client_size_is "$window" 300 200 || fail "the window does not take a new size"

asked=$(date +%s.%N)
close_window "$window"
wait_until --every 0.02 "$bound" program_ended || fail "corvalen still runs $bound s after its window was closed"
ended=$(awk -v from="$asked" -v now="$(date +%s.%N)" 'BEGIN { printf "%.2f", now - from }')
wait_for_exit "$PATIENCE"
expect_status 0
check_no_sanitizer_report
[ -z "$(windows_titled "PortAudio Error")" ] || fail "a dialog appeared"
[ "$(wc -l <"$TEST_DIR/stderr")" -le "$most_lines" ] || fail "stderr flooded at the end"
note "ended $ended s after the close (bound $bound s)"
echo "--- corvalen's stderr:"
cat "$TEST_DIR/stderr"
