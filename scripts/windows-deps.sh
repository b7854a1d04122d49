#!/usr/bin/env bash
# Builds the static Windows libraries Corvalen links against (wxMSW,
# PortAudio, libsndfile) from Debian's own source packages, with the MinGW-w64
# cross compilers, into a cache:
#
#   ${XDG_CACHE_HOME:-~/.cache}/corvalen/win64/<name>-<version>-<key>/
#
# <key> is a hash of everything that shapes the result (the build options
# below, the compiler's version, the toolchain file), so a changed recipe
# builds into a new folder and an old one is never reused by mistake. A
# folder counts only once its ".complete" stamp exists; anything else is
# rebuilt from scratch. The cache only saves time: without it the result is
# the same.
#
# Prints, last, one line per library: "NAME=PREFIX".
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TOOLCHAIN=$ROOT/cmake/mingw-w64-x86_64.cmake
TRIPLET=x86_64-w64-mingw32
JOBS=${CORVALEN_JOBS:-$(nproc)}
CACHE=${CORVALEN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/corvalen}/win64

# Upstream versions this recipe is written for; Debian's bookworm sources.
WX_PACKAGE=wxwidgets3.2 WX_VERSION=3.2.2
PA_PACKAGE=portaudio19 PA_VERSION=19.6.0
SF_PACKAGE=libsndfile SF_VERSION=1.2.0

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
    -DPA_BUILD_SHARED=OFF -DPA_BUILD_STATIC=ON
    -DPA_USE_WASAPI=ON -DPA_USE_DS=ON -DPA_USE_WMME=ON
    -DPA_USE_ASIO=OFF -DPA_USE_WDMKS=OFF -DPA_USE_WDMKS_DEVICE_INFO=OFF
    -DPA_ENABLE_DEBUG_OUTPUT=OFF
)
# WAV is all Corvalen writes: no external codec libraries.
SF_OPTIONS=(
    -DBUILD_SHARED_LIBS=OFF -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF
    -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF
    -DBUILD_REGTEST=OFF -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF
    -DINSTALL_PKGCONFIG_MODULE=ON
)

log() { echo "windows-deps: $*" >&2; }

toolchain_identity() {
    "$TRIPLET-g++-posix" --version | head -n 1
    cat "$TOOLCHAIN"
}

# cache_dir NAME VERSION OPTIONS...: the folder for this exact recipe.
cache_dir() {
    local name=$1 version=$2
    shift 2
    local key
    key=$( { printf '%s\n' "$name" "$version" "$@"; toolchain_identity; } |
        sha256sum | cut -c1-16)
    echo "$CACHE/$name-$version-$key"
}

# A private apt configuration with a deb-src entry for the mirror the
# machine already uses, so that `apt-get update` here never touches the
# system's own package lists.
APT_DIR=
apt_private() {
    apt-get -o Dir::Etc::SourceList="$APT_DIR/sources.list" \
        -o Dir::Etc::SourceParts="$APT_DIR/sources.list.d" \
        -o Dir::State::Lists="$APT_DIR/lists" \
        -o Dir::Cache="$APT_DIR/cache" \
        -o Debug::NoLocking=1 -o APT::Sandbox::User=root "$@"
}

# The deb-src entries: the system's Debian "deb" entries with their type
# changed (deb822 files first, then one-line lists); bookworm on the
# official mirror if the machine names none.
write_source_entries() {
    local out=$APT_DIR/sources.list.d
    mkdir -p "$out" "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial"
    : >"$APT_DIR/sources.list"
    local file found=no
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        grep -Eq '^URIs:.*debian' "$file" || continue
        sed -E 's/^Types:.*/Types: deb-src/' "$file" >"$out/$(basename "$file")"
        found=yes
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        grep -E '^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?[a-z]+://[^ ]*debian' "$file" |
            sed -E 's/^deb/deb-src/' >>"$APT_DIR/sources.list" || true
    done
    [ -s "$APT_DIR/sources.list" ] && found=yes
    if [ $found = no ]; then
        echo "deb-src http://deb.debian.org/debian bookworm main" >"$APT_DIR/sources.list"
    fi
}

# prepare_sources: reads Debian's source index into the private lists.
prepare_sources() {
    APT_DIR=$WORK/apt
    write_source_entries
    log "reading Debian's source index"
    apt_private update -qq >/dev/null
}

# fetch_source PACKAGE VERSION: unpacks Debian's source of PACKAGE, its
# patches applied as for Debian's own binaries, and prints the folder. The
# upstream version must be VERSION: the cache key and the options above are
# written for it.
fetch_source() {
    local package=$1 version=$2
    mkdir -p "$WORK/src-$package"
    (cd "$WORK/src-$package" && apt_private source -qq "$package" >/dev/null 2>&1) || {
        log "apt-get source $package failed"
        return 1
    }
    local src
    src=$(ls -d "$WORK/src-$package/"*/ | head -n 1)
    case "$(basename "$src")" in
        *-"$version"|*-"$version"[+~.]*) ;;
        *) log "expected $package $version, Debian has $(basename "$src")"; return 1 ;;
    esac
    echo "${src%/}"
}

# finish DIR: marks a freshly built prefix complete and moves it in place.
finish() {
    local building=$1 dir=$2
    touch "$building/.complete"
    rm -rf "$dir"
    mv "$building" "$dir"
}

build_wx() {
    local dir=$1 building=$1.building src
    src=$(fetch_source "$WX_PACKAGE" "$WX_VERSION")
    mkdir -p "$WORK/wx-build"
    (cd "$WORK/wx-build" &&
        "$src/configure" --host=$TRIPLET --build=x86_64-linux-gnu \
            --prefix="$building" "${WX_OPTIONS[@]}" \
            CC=$TRIPLET-gcc-posix CXX=$TRIPLET-g++-posix \
            AR=$TRIPLET-gcc-ar-posix RANLIB=$TRIPLET-gcc-ranlib-posix >configure.log &&
        make -j"$JOBS" >make.log && make install >install.log) || {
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

# cmake_dependency NAME DIR SOURCE OPTIONS...
cmake_dependency() {
    local name=$1 dir=$2 src=$3
    shift 3
    local building=$dir.building
    cmake -S "$src" -B "$WORK/$name-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_INSTALL_PREFIX="$building" \
        "$@" >"$WORK/$name-configure.log" 2>&1 &&
    cmake --build "$WORK/$name-build" --parallel "$JOBS" >"$WORK/$name-build.log" 2>&1 &&
    cmake --install "$WORK/$name-build" >"$WORK/$name-install.log" 2>&1 || {
        log "$name failed; last lines of its logs:"
        tail -n 30 "$WORK/$name"-*.log >&2
        return 1
    }
    find "$building" \( -name '*.pc' -o -name '*.cmake' \) -print0 |
        xargs -0 -r sed -i "s|$building|$dir|g"
    finish "$building" "$dir"
}

build_portaudio() {
    local dir=$1
    local src
    src=$(fetch_source "$PA_PACKAGE" "$PA_VERSION")
    cmake_dependency portaudio "$dir" "$src" "${PA_OPTIONS[@]}"
    # PortAudio 19.6's CMake project installs no pkg-config file for its
    # static library; this one names the Windows libraries it needs.
    local lib
    lib=$(cd "$dir/lib" && ls libportaudio*.a | head -n 1)
    lib=${lib#lib}
    mkdir -p "$dir/lib/pkgconfig"
    cat >"$dir/lib/pkgconfig/portaudio-2.0.pc" <<EOF
prefix=$dir
Name: PortAudio
Description: Portable audio I/O (static, WASAPI, DirectSound, MME)
Version: $PA_VERSION
Libs: -L\${prefix}/lib -l${lib%.a} -lwinmm -lole32 -luuid -lsetupapi
Cflags: -I\${prefix}/include
EOF
}

build_sndfile() {
    local src
    src=$(fetch_source "$SF_PACKAGE" "$SF_VERSION")
    cmake_dependency sndfile "$1" "$src" "${SF_OPTIONS[@]}"
}

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$CACHE"

WX_DIR=$(cache_dir wxwidgets "$WX_VERSION" "${WX_OPTIONS[@]}")
PA_DIR=$(cache_dir portaudio "$PA_VERSION" "${PA_OPTIONS[@]}")
SF_DIR=$(cache_dir sndfile "$SF_VERSION" "${SF_OPTIONS[@]}")

for spec in "wx:$WX_DIR" "portaudio:$PA_DIR" "sndfile:$SF_DIR"; do
    name=${spec%%:*} dir=${spec#*:}
    if [ -f "$dir/.complete" ]; then
        log "$name: cached in $dir"
        continue
    fi
    [ -n "$APT_DIR" ] || prepare_sources
    log "$name: building into $dir"
    started=$SECONDS
    rm -rf "$dir" "$dir.building"
    "build_$name" "$dir"
    log "$name: built in $((SECONDS - started)) s"
done

echo "WXWIDGETS=$WX_DIR"
echo "PORTAUDIO=$PA_DIR"
echo "SNDFILE=$SF_DIR"
