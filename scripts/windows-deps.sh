#!/usr/bin/env bash
# Builds the static Windows libraries Corvalen links against (wxMSW and
# PortAudio) from Debian's own source packages, with the MinGW-w64 cross
# compilers, into a cache (see debian-source.sh for how it is keyed):
#
#   ${XDG_CACHE_HOME:-~/.cache}/corvalen/win64/<name>-<version>-<key>/
#
# Prints, last, one line per library: "NAME=PREFIX".
# Usage: windows-deps.sh [wx|portaudio]...   (default: both)
# Two runs at once are safe: each library is built under a lock.
set -euo pipefail
if [ "${1:-}" = --help ]; then
    echo "usage: scripts/windows-deps.sh [wx|portaudio]..."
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
log() { echo "windows-deps: $*" >&2; }

toolchain_identity() {
    "$TRIPLET-g++-posix" --version | head -n 1
    cat "$TOOLCHAIN"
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
    finish "$building" "$dir"
}

make_work_folder

WX_DIR=$(cache_dir wx "$WX_VERSION" "${WX_OPTIONS[@]}")
PA_DIR=$(cache_dir portaudio "$PA_VERSION" "${PA_OPTIONS[@]}")

wanted=" ${*:-wx portaudio} "
if [[ $wanted == *" wx "* ]]; then build_cached wx "$WX_DIR"; fi
if [[ $wanted == *" portaudio "* ]]; then build_cached portaudio "$PA_DIR"; fi

echo "WXWIDGETS=$WX_DIR"
echo "PORTAUDIO=$PA_DIR"
