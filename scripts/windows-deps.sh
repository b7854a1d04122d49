#!/usr/bin/env bash
# Builds the static Windows libraries Corvalen links against from Debian's
# own source packages, with the MinGW-w64 cross compilers, into a cache (see
# debian-source.sh for how it is keyed):
#
#   ${XDG_CACHE_HOME:-~/.cache}/corvalen/win64/<name>-<version>-<key>/
#
# The window's: wxMSW and PortAudio. corvalen-render --video's: FFmpeg's
# libraries with only the muxers and encoders the program uses, and the
# encoders' own libraries (opus, libvpx, x264), and libebur128, which
# measures their loudness. Each prefix also keeps the
# library's licence texts, Debian's copyright file for it and the Debian
# source version it was built from (share/corvalen-licences/NAME/), which
# the Windows packages carry.
#
# Prints, last, one line per library: "NAME=PREFIX".
# Usage: windows-deps.sh [LIBRARY]...   (default: all; see LIBRARIES)
# Two runs at once are safe: each library is built under a lock.
set -euo pipefail
# The libraries, each after those it is built against. To add one: its
# PACKAGE, VERSION and OPTIONS below, a build_NAME function (which calls
# keep_licences and finish), its name here, and its variable in
# PREFIX_NAMES (what it prints).
LIBRARIES=(wx portaudio opus vpx x264 ffmpeg ebur128)
declare -A PREFIX_NAMES=([wx]=WXWIDGETS [portaudio]=PORTAUDIO [opus]=OPUS [vpx]=LIBVPX [x264]=X264
    [ffmpeg]=FFMPEG [ebur128]=EBUR128)
if [ "${1:-}" = --help ]; then
    echo "usage: scripts/windows-deps.sh [LIBRARY]...   (libraries: ${LIBRARIES[*]}; default: all)"
    exit 0
fi

. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
. "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh"
TOOLCHAIN=$CORVALEN_ROOT/cmake/mingw-w64-x86_64.cmake
TRIPLET=x86_64-w64-mingw32
# The recipes below say JOBS: their text is part of the cache key.
JOBS=$CORVALEN_JOBS
CACHE=${CORVALEN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/corvalen}/win64

# Upstream versions this recipe is written for; Debian's bookworm sources.
WX_PACKAGE=wxwidgets3.2 WX_VERSION=3.2.2
PA_PACKAGE=portaudio19 PA_VERSION=19.6.0
OPUS_PACKAGE=opus OPUS_VERSION=1.3.1
VPX_PACKAGE=libvpx VPX_VERSION=1.12.0
X264_PACKAGE=x264 X264_VERSION=0.164.3095
FFMPEG_PACKAGE=ffmpeg FFMPEG_VERSION=5.1.9
EBUR128_PACKAGE=libebur128 EBUR128_VERSION=1.2.6

# Only the parts of wxMSW Corvalen uses. Debian's repacked source has no
# bundled libpng, zlib, expat, libjpeg or libtiff; the SVG *device context*
# needs libpng, bitmap bundles from SVG (nanosvg) do not.
WX_OPTIONS=(
    --disable-shared --with-msw
    --without-libpng --without-libjpeg --without-libtiff --without-zlib
    --without-expat --without-regex --without-opengl --disable-sys-libs
    --disable-svg --disable-xrc --disable-html --disable-webview
    --disable-richtext --disable-aui --disable-stc --disable-propgrid
    --disable-ribbon --disable-mediactrl
)
# The host APIs every Windows machine has: WASAPI, DirectSound, MME.
PA_OPTIONS=(
    -DPA_USE_WASAPI=ON -DPA_USE_DS=ON -DPA_USE_WMME=ON
    -DPA_USE_DIRECTSOUNDFULLDUPLEXCREATE=OFF
    -DPA_USE_ASIO=OFF -DPA_USE_WDMKS=OFF -DPA_USE_WDMKS_DEVICE_INFO=OFF
    -DPA_ENABLE_DEBUG_OUTPUT=OFF
)
# Opus's configure always adds -D_FORTIFY_SOURCE=2, whose checked copies
# MinGW-w64's C library lacks (undefined at link); CPPFLAGS turns it off.
OPUS_OPTIONS=(
    --disable-shared --enable-static --disable-doc --disable-extra-programs
    --disable-stack-protector CPPFLAGS=-D_FORTIFY_SOURCE=0
)
# The VP9 encoder alone, its assembly by nasm, the processor's best path
# chosen at run time.
VPX_OPTIONS=(
    --target=x86_64-win64-gcc --as=nasm --disable-shared --enable-static
    --disable-examples --disable-tools --disable-docs --disable-unit-tests
    --disable-vp8 --disable-vp9-decoder --enable-vp9-encoder
    --disable-webm-io --disable-libyuv --enable-runtime-cpu-detect
)
# The library alone, 8-bit 4:2:0, nothing it could read input through.
X264_OPTIONS=(
    --enable-static --disable-cli --disable-opencl --disable-avs --disable-swscale
    --disable-lavf --disable-ffms --disable-gpac --disable-lsmash
    --bit-depth=8 --chroma-format=420
)
# The five libraries with only what corvalen-render's three kinds of file
# take (video/video_encoder_ffmpeg.cpp): muxers, encoders, and what they
# select themselves (the muxers' bitstream filters). Nothing detected from
# the machine; Windows' own threads. x264 makes the build GPL version 2 or
# later (configure says so); the packages say it too.
FFMPEG_OPTIONS=(
    --target-os=mingw32 --arch=x86_64 --enable-cross-compile
    --pkg-config=pkg-config --pkg-config-flags=--static
    --enable-static --disable-shared --disable-programs --disable-doc --disable-debug
    --disable-autodetect --enable-w32threads --disable-network --disable-everything
    --disable-avdevice --disable-avfilter --disable-postproc --enable-swscale --enable-swresample
    --enable-gpl --enable-libx264 --enable-libvpx --enable-libopus
    --enable-muxer=mp4,webm,matroska
    --enable-encoder=libx264,aac,libvpx_vp9,libopus,ffv1,pcm_f32le
)
log() { echo "windows-deps: $*" >&2; }

# The cross compilers, as configure scripts take them.
CROSS_TOOLS=(CC=$TRIPLET-gcc-posix CXX=$TRIPLET-g++-posix AR=$TRIPLET-gcc-ar-posix
    RANLIB=$TRIPLET-gcc-ranlib-posix)

toolchain_identity() {
    "$TRIPLET-g++-posix" --version | head -n 1
    cat "$TOOLCHAIN"
}

# libebur128: the static library alone; MinGW's C library has no
# sys/queue.h, so its own copy of it.
EBUR128_OPTIONS=(-DBUILD_SHARED_LIBS=OFF -DENABLE_INTERNAL_QUEUE_H=ON -DENABLE_TESTS=OFF)

# keep_licences NAME SOURCE PREFIX FILE...: the library's licence texts
# (FILEs of its SOURCE folder), Debian's copyright file for it and the
# Debian source package it was built from, under
# PREFIX/share/corvalen-licences/NAME/, for the Windows packages.
keep_licences() {
    local name=$1 src=$2 building=$3 file
    shift 3
    local out=$building/share/corvalen-licences/$name
    mkdir -p "$out"
    for file in "$@"; do
        cp "$src/$file" "$out/"
    done
    cp "$src/debian/copyright" "$out/debian-copyright"
    echo "$(dpkg-parsechangelog -l "$src/debian/changelog" -S Source)" \
        "$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)" >"$out/debian-source"
}

# relocate BUILDING DIR: pkg-config files that name the prefix as it was
# built (BUILDING) name it where it stays (DIR).
relocate() {
    sed -i "s|$1|$2|g" "$1"/lib/pkgconfig/*.pc
}

# run_logged NAME COMMAND...: runs COMMAND with its output in NAME's log,
# whose last lines are shown if it fails.
run_logged() {
    local name=$1
    shift
    "$@" >>"$WORK/$name.log" 2>&1 || {
        log "$name failed; last lines of its log:"
        tail -n 30 "$WORK/$name.log" >&2
        return 1
    }
}

build_wx() {
    local dir=$1 building=$1.building src
    src=$(fetch_source "$WX_PACKAGE" "$WX_VERSION")
    mkdir -p "$WORK/wx-build"
    (cd "$WORK/wx-build" &&
        "$src/configure" --host=$TRIPLET --build=x86_64-linux-gnu \
            --prefix="$building" "${WX_OPTIONS[@]}" \
            CC=$TRIPLET-gcc-posix CXX=$TRIPLET-g++-posix \
            AR=$TRIPLET-gcc-ar-posix RANLIB=$TRIPLET-gcc-ranlib-posix >configure.log 2>&1 &&
        make -j"$JOBS" >make.log 2>&1 && make install >install.log 2>&1) || {
        log "wxWidgets failed; last lines of its logs:"
        tail -n 30 "$WORK"/wx-build/*.log >&2
        return 1
    }
    # wx-config names its prefix; a prefix moved after the build must still
    # answer for itself.
    sed -i "s|$building|$dir|g" "$building/bin/wx-config" \
        "$building"/lib/wx/config/* 2>/dev/null || true
    keep_licences wxwidgets "$src" "$building" docs/licence.txt docs/lgpl.txt docs/gpl.txt
    finish "$building" "$dir"
}

# PortAudio 19.6's CMake project was written for Visual Studio: it leaves
# WASAPI out for every other compiler, puts an old MinGW's partial copies of
# the WASAPI headers first, and its WASAPI source includes those headers only
# for Visual Studio. MinGW-w64 has them complete; this lets the project use
# them, and DirectSound's headers from MinGW-w64 too.
patch_portaudio() {
    local src=$1
    sed -i -e 's/^    SET(PA_USE_WASAPI OFF)$/    OPTION(PA_USE_WASAPI "Enable support for WASAPI" ON)/' \
        -e '/PA_PRIVATE_INCLUDE_PATHS} src\/hostapi\/wasapi\/mingw-include)$/d' "$src/CMakeLists.txt"
    grep -q 'OPTION(PA_USE_WASAPI "Enable support for WASAPI" ON)' "$src/CMakeLists.txt" || {
        log "PortAudio's CMakeLists.txt is not the one this recipe knows"
        return 1
    }
    cat >"$src/mingw_wasapi.h" <<'EOF_HEADER'
/* The WASAPI headers pa_win_wasapi.c includes only for Visual Studio. */
#define COBJMACROS
#include <windows.h>
#include <mmreg.h>
#include <avrt.h>
#include <audioclient.h>
#include <endpointvolume.h>
#define INITGUID
#include <mmdeviceapi.h>
#include <functiondiscoverykeys_devpkey.h>
#include <devicetopology.h>
#undef INITGUID
EOF_HEADER
    cat >>"$src/CMakeLists.txt" <<'EOF_CMAKE'
SET_SOURCE_FILES_PROPERTIES(src/hostapi/wasapi/pa_win_wasapi.c PROPERTIES
    COMPILE_OPTIONS "-include;${CMAKE_CURRENT_SOURCE_DIR}/mingw_wasapi.h")
EOF_CMAKE
}

build_portaudio() {
    local dir=$1 building=$1.building src
    src=$(fetch_source "$PA_PACKAGE" "$PA_VERSION")
    patch_portaudio "$src"
    # Its install step installs the DLL only: the static library, the
    # headers and a pkg-config file that names the Windows libraries it
    # needs are put in place here.
    cmake -S "$src" -B "$WORK/portaudio-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DDXSDK_INCLUDE_DIR=/usr/$TRIPLET/include \
        "${PA_OPTIONS[@]}" >"$WORK/portaudio-configure.log" 2>&1 &&
    cmake --build "$WORK/portaudio-build" --target portaudio_static --parallel "$JOBS" \
        >"$WORK/portaudio-build.log" 2>&1 || {
        log "PortAudio failed; last lines of its logs:"
        tail -n 30 "$WORK"/portaudio-*.log >&2
        return 1
    }
    mkdir -p "$building/lib/pkgconfig" "$building/include"
    cp "$WORK/portaudio-build/libportaudio_static.a" "$building/lib/libportaudio.a"
    cp "$src"/include/portaudio.h "$src"/include/pa_win_*.h "$building/include/"
    cat >"$building/lib/pkgconfig/portaudio-2.0.pc" <<EOF_PC
prefix=$dir
Name: PortAudio
Description: Portable audio I/O (static; WASAPI, DirectSound, MME)
Version: $PA_VERSION
Libs: -L\${prefix}/lib -lportaudio -lwinmm -lole32 -luuid -lsetupapi
Cflags: -I\${prefix}/include
EOF_PC
    keep_licences portaudio "$src" "$building" LICENSE.txt
    finish "$building" "$dir"
}

build_opus() {
    local dir=$1 building=$1.building src
    src=$(fetch_source "$OPUS_PACKAGE" "$OPUS_VERSION")
    mkdir -p "$WORK/opus-build"
    cd "$WORK/opus-build"
    run_logged opus "$src/configure" --host=$TRIPLET --prefix="$building" "${OPUS_OPTIONS[@]}" "${CROSS_TOOLS[@]}"
    run_logged opus make -j"$JOBS"
    run_logged opus make install
    cd - >/dev/null
    relocate "$building" "$dir"
    keep_licences opus "$src" "$building" COPYING
    finish "$building" "$dir"
}

build_vpx() {
    local dir=$1 building=$1.building src
    src=$(fetch_source "$VPX_PACKAGE" "$VPX_VERSION")
    mkdir -p "$WORK/vpx-build"
    cd "$WORK/vpx-build"
    run_logged vpx env CROSS=$TRIPLET- CC=$TRIPLET-gcc-posix CXX=$TRIPLET-g++-posix \
        AR=$TRIPLET-gcc-ar-posix "$src/configure" --prefix="$building" "${VPX_OPTIONS[@]}"
    run_logged vpx make -j"$JOBS"
    run_logged vpx make install
    cd - >/dev/null
    relocate "$building" "$dir"
    keep_licences libvpx "$src" "$building" LICENSE PATENTS AUTHORS
    finish "$building" "$dir"
}

build_x264() {
    local dir=$1 building=$1.building src
    src=$(fetch_source "$X264_PACKAGE" "$X264_VERSION")
    mkdir -p "$WORK/x264-build"
    cd "$WORK/x264-build"
    run_logged x264 env CC=$TRIPLET-gcc-posix "$src/configure" --host=$TRIPLET --cross-prefix=$TRIPLET- \
        --prefix="$building" "${X264_OPTIONS[@]}"
    run_logged x264 make -j"$JOBS" lib-static
    run_logged x264 make install-lib-static
    cd - >/dev/null
    relocate "$building" "$dir"
    keep_licences x264 "$src" "$building" COPYING AUTHORS
    finish "$building" "$dir"
}

build_ffmpeg() {
    local dir=$1 building=$1.building src
    src=$(fetch_source "$FFMPEG_PACKAGE" "$FFMPEG_VERSION")
    mkdir -p "$WORK/ffmpeg-build"
    cd "$WORK/ffmpeg-build"
    run_logged ffmpeg env PKG_CONFIG_LIBDIR="$OPUS_DIR/lib/pkgconfig:$VPX_DIR/lib/pkgconfig:$X264_DIR/lib/pkgconfig" \
        "$src/configure" --prefix="$building" --cross-prefix=$TRIPLET- --cc=$TRIPLET-gcc-posix \
        --cxx=$TRIPLET-g++-posix --ar=$TRIPLET-gcc-ar-posix --ranlib=$TRIPLET-gcc-ranlib-posix \
        "${FFMPEG_OPTIONS[@]}"
    grep -q '^License: GPL version 2 or later' "$WORK/ffmpeg.log" || {
        log "FFmpeg's configure did not say GPL version 2 or later, which the packages say"
        return 1
    }
    run_logged ffmpeg make -j"$JOBS"
    run_logged ffmpeg make install
    cd - >/dev/null
    relocate "$building" "$dir"
    keep_licences ffmpeg "$src" "$building" LICENSE.md COPYING.GPLv2 COPYING.LGPLv2.1 CREDITS
    finish "$building" "$dir"
}

build_ebur128() {
    local dir=$1 building=$1.building src
    src=$(fetch_source "$EBUR128_PACKAGE" "$EBUR128_VERSION")
    run_logged ebur128 cmake -S "$src" -B "$WORK/ebur128-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_INSTALL_PREFIX="$building" "${EBUR128_OPTIONS[@]}"
    run_logged ebur128 cmake --build "$WORK/ebur128-build" --parallel "$JOBS"
    run_logged ebur128 cmake --install "$WORK/ebur128-build"
    relocate "$building" "$dir"
    keep_licences libebur128 "$src" "$building" COPYING
    finish "$building" "$dir"
}

make_work_folder

# Each folder's key: the recipe's options, and for FFmpeg the folders of
# the libraries it is built against (so their keys too).
WX_DIR=$(cache_dir wx "$WX_VERSION" "${WX_OPTIONS[@]}")
PA_DIR=$(cache_dir portaudio "$PA_VERSION" "${PA_OPTIONS[@]}")
OPUS_DIR=$(cache_dir opus "$OPUS_VERSION" "${OPUS_OPTIONS[@]}")
VPX_DIR=$(cache_dir vpx "$VPX_VERSION" "${VPX_OPTIONS[@]}")
X264_DIR=$(cache_dir x264 "$X264_VERSION" "${X264_OPTIONS[@]}")
FFMPEG_DIR=$(cache_dir ffmpeg "$FFMPEG_VERSION" "${FFMPEG_OPTIONS[@]}" "$OPUS_DIR" "$VPX_DIR" "$X264_DIR")
EBUR128_DIR=$(cache_dir ebur128 "$EBUR128_VERSION" "${EBUR128_OPTIONS[@]}")
declare -A DIRS=([wx]=$WX_DIR [portaudio]=$PA_DIR [opus]=$OPUS_DIR [vpx]=$VPX_DIR [x264]=$X264_DIR
    [ffmpeg]=$FFMPEG_DIR [ebur128]=$EBUR128_DIR)

wanted=" ${*:-${LIBRARIES[*]}} "
for library in "${LIBRARIES[@]}"; do
    if [[ $wanted == *" $library "* ]]; then build_cached "$library" "${DIRS[$library]}"; fi
done
for library in "${LIBRARIES[@]}"; do
    echo "${PREFIX_NAMES[$library]}=${DIRS[$library]}"
done
