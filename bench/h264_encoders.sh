#!/usr/bin/env bash
# The two H.264 encoders the Windows build could link, measured on the
# field's own pictures: x264 (GPL-2+) as the .mp4's recipe uses it, and
# openh264 (BSD-2), which has no constant-quality mode, at a range of bit
# rates under both its rate controls. Each file's bit rate and its
# pictures' PSNR against the lossless .mkv of the same render (the same
# BT.709 conversion to 4:2:0 on both sides, so that only the encoder's loss
# counts).
#
#   bench/h264_encoders.sh [BUILD_DIR, default build-tests] [SECONDS, default 10] [COUNT...]
#
# COUNT: the clouds measured (default: the program's default, 100, and
# 1000), each at the program's default pictures a second and scale.
# BUILD_DIR is a Release build with corvalen-render (CORVALEN_VIDEO on). The
# encoders run inside FFmpeg built here from Debian's source package (the
# same version the programs link), against Debian's libx264 and libopenh264,
# cached like the Windows libraries. Reports figures; never fails on them.
set -euo pipefail
if [ "${1:-}" = --help ]; then
    echo "usage: bench/h264_encoders.sh [BUILD_DIR, default build-tests] [SECONDS, default 10] [COUNT...]"
    exit 0
fi
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
. "$CORVALEN_ROOT/scripts/debian-source.sh"
build=$(cd "${1:-$CORVALEN_ROOT/build-tests}" && pwd)
seconds=${2:-10}
shift $(($# < 2 ? $# : 2))
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(100 1000)
program=$build/tools/render/corvalen-render
[ -x "$program" ] || { echo "no $program: build it first" >&2; exit 1; }
install_missing libx264-dev libopenh264-dev nasm ffmpeg

CACHE=${CORVALEN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/corvalen}/bench
FFMPEG_VERSION=5.1.9
FFMPEG_OPTIONS=(
    --disable-doc --disable-debug --disable-autodetect --enable-gpl --disable-everything
    --enable-libx264 --enable-libopenh264 --enable-encoder=libx264,libopenh264
    --enable-decoder=ffv1,rawvideo --enable-demuxer=matroska,rawvideo --enable-muxer=mp4 --enable-protocol=file
    --enable-filters --disable-avdevice --disable-postproc
)
log() { echo "h264_encoders: $*" >&2; }
toolchain_identity() {
    cc --version | head -n 1
    dpkg-query -W -f='${Package} ${Version}\n' libx264-dev libopenh264-dev
}
build_ffmpeg() {
    local dir=$1 building=$1.building src
    src=$(fetch_source ffmpeg "$FFMPEG_VERSION")
    mkdir -p "$WORK/ffmpeg-build"
    (cd "$WORK/ffmpeg-build" && "$src/configure" --prefix="$building" "${FFMPEG_OPTIONS[@]}" >configure.log 2>&1 &&
        make -j"$CORVALEN_JOBS" >make.log 2>&1 && make install >install.log 2>&1) || {
        tail -n 30 "$WORK"/ffmpeg-build/*.log >&2
        return 1
    }
    finish "$building" "$dir"
}
make_work_folder
FFMPEG_DIR=$(cache_dir ffmpeg "$FFMPEG_VERSION" "${FFMPEG_OPTIONS[@]}")
build_cached ffmpeg "$FFMPEG_DIR"
encoder=$FFMPEG_DIR/bin/ffmpeg

# row NAME FILE: the file's pictures' bit rate and PSNR against the
# reference (raw, set by measure).
row() {
    local name=$1 file=$2 psnr bytes
    psnr=$(ffmpeg -v info -i "$file" "${raw[@]}" -lavfi "[0:v][1:v]psnr" -f null - 2>&1 |
        sed -n 's/.*PSNR y:\([0-9.inf]*\) .* average:\([0-9.inf]*\).*/y \1, average \2/p')
    bytes=$(ffprobe -v error -select_streams v -show_entries stream=bit_rate -of csv=p=0 "$file")
    printf '%-36s %8.1f kbit/s   PSNR %s dB\n' "$name" "$(awk "BEGIN { print $bytes / 1000 }")" "$psnr"
}

# measure COUNT: the table for a cloud of COUNT particles.
measure() {
    local count=$1
    # The pictures, as the program writes them; its own .mp4 for x264's row.
    (cd "$WORK" && "$program" --count "$count" --seconds "$seconds" --seed 1 --video field.mkv >/dev/null &&
        "$program" --count "$count" --seconds "$seconds" --seed 1 --video field.mp4 >/dev/null)
    # The reference: the .mkv's pictures in the .mp4's 4:2:0 (BT.709, limited
    # range, whole 2 x 2 blocks), as the program converts them.
    size=$(ffprobe -v error -select_streams v -show_entries stream=width,height -of csv=p=0 "$WORK/field.mp4")
    to420="scale=${size/,/:}:flags=neighbor+accurate_rnd+bitexact:out_color_matrix=bt709:out_range=tv,format=yuv420p"
    ffmpeg -y -v error -i "$WORK/field.mkv" -an -vf "pad=${size/,/:}:0:0:black,$to420" -f rawvideo "$WORK/reference.yuv"
    fps=$(ffprobe -v error -select_streams v -show_entries stream=r_frame_rate -of csv=p=0 "$WORK/field.mkv")
    raw=(-f rawvideo -pix_fmt yuv420p -s "${size/,/x}" -r "$fps" -i "$WORK/reference.yuv")
    echo "H.264 on the field's pictures: $count particles, $seconds s, seed 1, ${size/,/ x } at $fps pictures a second"
    echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
    row "x264, the program's .mp4" "$WORK/field.mp4"
    for crf in 18 21 24 28; do
        "$encoder" -y -v error "${raw[@]}" -c:v libx264 -preset veryfast -crf $crf -x264-params subme=1 \
            "$WORK/x264-$crf.mp4"
        row "x264 veryfast, CRF $crf" "$WORK/x264-$crf.mp4"
    done
    # openh264 under each of its rate controls, at bit rates.
    for mode in quality bitrate; do
        for rate in 500k 1000k 1500k 2000k 4000k 6000k 8000k; do
            "$encoder" -y -v error "${raw[@]}" -c:v libopenh264 -rc_mode $mode -b:v $rate -g 250 \
                "$WORK/openh264-$mode-$rate.mp4"
            row "openh264, $mode mode at $rate" "$WORK/openh264-$mode-$rate.mp4"
        done
    done
}

echo "processor: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)," \
    "family $(sed -n 's/^cpu family[[:space:]]*: //p' /proc/cpuinfo | head -n 1)" \
    "model $(sed -n 's/^model[[:space:]]*: //p' /proc/cpuinfo | head -n 1), $(nproc) cores"
for count in "${counts[@]}"; do
    measure "$count"
    echo
done
