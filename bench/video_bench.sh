#!/usr/bin/env bash
# corvalen-render's speed as a multiple of real time, the sound alone (--out)
# beside the video of each kind (--video, defaults: 50 pictures a second,
# scale 2; the .mp4 and .webm at -16 LUFS, so mixed twice) and both from one
# run, and the sound alone at a set loudness (--loudness: mixed twice, the
# first time only measured), at 1,000 particles for 20 s; best of three
# runs each, with the processor and the load the machine had meanwhile, and
# each video's size. Never fails on timing.
#
#   bench/video_bench.sh [BUILD_DIR, default build-tests] [COUNT] [SECONDS]
#
# BUILD_DIR is a Release build with corvalen-render (CORVALEN_VIDEO on).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
if [ "${1:-}" = --help ]; then
    echo "usage: bench/video_bench.sh [BUILD_DIR, default build-tests] [COUNT] [SECONDS]"
    exit 0
fi
build=${1:-build-tests}
count=${2:-1000}
seconds=${3:-20}
program=$build/tools/render/corvalen-render
[ -x "$program" ] || { echo "no $program: build it first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# best_of_three OUTPUTS...: the shortest wall time of three renders, in
# seconds, and the processor time (user and system, all threads) of that run.
best_of_three() {
    local best="" cpu="" run started ended used
    for run in 1 2 3; do
        started=$(date +%s.%N)
        used=$( { /usr/bin/time -f '%U %S' "$program" --count "$count" --seconds "$seconds" --seed 1 "$@" \
            2>&1 >/dev/null | tail -1; } )
        ended=$(date +%s.%N)
        local took
        took=$(awk "BEGIN { print $ended - $started }")
        if [ -z "$best" ] || awk "BEGIN { exit !($took < $best) }"; then
            best=$took
            cpu=$(echo "$used" | awk '{print $1 + $2}')
        fi
    done
    echo "$best $cpu"
}

report() {
    local what=$1 file=$2
    shift 2
    read -r took cpu < <(best_of_three "$@")
    local size=""
    [ -n "$file" ] && size=$(awk "BEGIN { printf \", %.1f MB\", $(stat -c %s "$file") / 1e6 }")
    printf '%-32s %6.1f x real time (%.2f s; processor %.2f s%s)\n' "$what" \
        "$(awk "BEGIN { print $seconds / $took }")" "$took" "$cpu" "$size"
}

processor=$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)
echo "corvalen-render, $count particles, $seconds s, on $(nproc) cores of $processor"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
report "WAV only (--out)" "" --out "$work/a.wav"
report "WAV at -16 LUFS (--loudness)" "" --out "$work/l.wav" --loudness -16
report "video .mp4 (H.264, AAC)" "$work/a.mp4" --video "$work/a.mp4"
report "WAV and .mp4 from one run" "$work/b.mp4" --out "$work/b.wav" --video "$work/b.mp4"
report "video .webm (VP9, Opus)" "$work/a.webm" --video "$work/a.webm"
report "video .mkv (FFV1, float)" "$work/a.mkv" --video "$work/a.mkv"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
