#!/usr/bin/env bash
# Runs the real window under a private Xvfb (a 3840 x 2160 screen) with a
# private PulseAudio null sink at 100, 1,000 and 20,000 particles at the
# window's own size, and at 100 and 20,000 maximised, and reports, for each,
# the pictures per second it drew and the share of one core the whole process
# used (window, field, drawing and the audio thread's mixing).
#
#   bench/window_bench.sh [seconds per run, default 15]
#
# Builds, in the benchmarks' Release build (preset bench, build-bench/),
# frame_counting_corvalen: the program with a paint counter bound to its
# window from outside, which prints its frame count when it closes. Needs
# Xvfb, openbox, wmctrl, pulseaudio and pactl.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
if [ "${1:-}" = --help ]; then
    echo "usage: bench/window_bench.sh [seconds per run, default 15]"
    exit 0
fi

seconds=${1:-15}
warmup=3
# particles:window size
runs=(100:own 1000:own 20000:own 100:maximised 20000:maximised)
build=build-bench

. scripts/common.sh
use_mended_portaudio
cmake --preset bench >/dev/null
cmake --build --preset bench --target frame_counting_corvalen --parallel 2 >/dev/null

. harness/desktop.sh
work=$(mktemp -d)

cleanup() {
    stop_private_pulse
    stop_private_display
    rm -rf "$work"
}
trap cleanup EXIT

start_private_display "$work" 3840x2160
start_private_pulse "$work"

ticks_per_second=$(getconf CLK_TCK)
# utime + stime of a process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

printf '%-10s %-10s %8s %10s %14s %10s\n' particles window fps "cpu/core" "pulse cpu" underruns
for run in "${runs[@]}"; do
    count=${run%%:*}
    size=${run#*:}
    "$build/bench/frame_counting_corvalen" "$count" 2>"$work/stderr.$count-$size" &
    pid=$!
    if ! window=$(window_of_process "$pid" Corvalen); then
        echo "corvalen $count showed no window:" >&2
        cat "$work/stderr.$count-$size" >&2
        exit 1
    fi
    if [ "$size" = maximised ]; then
        wmctrl -i -r "$window" -b add,maximized_vert,maximized_horz
    fi
    sleep "$warmup"
    playing=$(pactl list short sink-inputs | wc -l)
    t0=$(date +%s.%N)
    c0=$(cpu_ticks "$pid")
    p0=$(cpu_ticks "$PULSE_PID")
    sleep "$seconds"
    t1=$(date +%s.%N)
    c1=$(cpu_ticks "$pid")
    p1=$(cpu_ticks "$PULSE_PID")
    wmctrl -i -c "$window"
    wait "$pid" || true
    frames_line=$(grep -E '^corvalen: [0-9]+ frames in' "$work/stderr.$count-$size" || true)
    underruns=$(grep -c underrun "$work/stderr.$count-$size" || true)
    if [ -z "$frames_line" ]; then
        echo "corvalen $count printed no frame count:" >&2
        cat "$work/stderr.$count-$size" >&2
        exit 1
    fi
    if [ "$playing" -lt 1 ]; then
        echo "corvalen $count played no sound into the null sink" >&2
        exit 1
    fi
    awk -v line="$frames_line" -v t0="$t0" -v t1="$t1" -v c0="$c0" -v c1="$c1" -v p0="$p0" -v p1="$p1" \
        -v hz="$ticks_per_second" -v count="$count" -v size="$size" -v underruns="$underruns" 'BEGIN {
            split(line, w, " "); frames = w[2]; drawing = w[5];
            wall = t1 - t0;
            printf "%-10d %-10s %8.1f %9.1f%% %13.1f%% %10d\n", count, size, frames / drawing,
                   100 * (c1 - c0) / hz / wall, 100 * (p1 - p0) / hz / wall, underruns
        }'
done
