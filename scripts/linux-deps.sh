#!/usr/bin/env bash
# Builds the PortAudio the Linux builds link against: Debian's own source
# package (portaudio19, with Debian's patches), mended by
# scripts/patches/portaudio-alsa-error-loops.patch, its ALSA host alone,
# as a static library, into a cache (see debian-source.sh for how it is
# keyed):
#
#   ${XDG_CACHE_HOME:-~/.cache}/corvalen/linux/portaudio-<version>-<key>/
#
# Debian's own libportaudio2 leaves its ALSA thread spinning for good when a
# PipeWire server restarts under PipeWire's ALSA plugin; the patch says why.
# Configure with -DCMAKE_PREFIX_PATH=PREFIX to build against it.
#
# Prints, last, "PORTAUDIO=PREFIX".
# Usage: linux-deps.sh
# Two runs at once are safe: the library is built under a lock.
set -euo pipefail
if [ "${1:-}" = --help ]; then
    echo "usage: scripts/linux-deps.sh"
    echo "Builds the mended, static PortAudio (ALSA only) into a cache and prints PORTAUDIO=PREFIX."
    exit 0
fi

. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
. "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh"
CACHE=${CORVALEN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/corvalen}/linux
PATCH=$CORVALEN_ROOT/scripts/patches/portaudio-alsa-error-loops.patch

# The upstream version this recipe is written for; Debian's bookworm source.
PA_PACKAGE=portaudio19 PA_VERSION=19.6.0
# ALSA alone: it reaches PulseAudio and PipeWire through their ALSA plugins.
# Compiled as Debian compiles its own (optimised, hardened, asserts kept,
# its diagnostics naming its files as src/...), position independent, as
# the programs are.
PA_OPTIONS=(-DPA_USE_ALSA=ON -DPA_USE_JACK=OFF -DPA_ENABLE_DEBUG_OUTPUT=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON)
PA_CFLAGS="-O2 -fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security"
log() { echo "linux-deps: $*" >&2; }

toolchain_identity() {
    cc --version | head -n 1
    dpkg-query -W -f='${Package} ${Version}\n' libasound2-dev
}

patch_portaudio() {
    patch -p1 -s -d "$1" <"$PATCH" || {
        log "$PATCH does not apply to Debian's source"
        return 1
    }
}

# copyright_paragraph LICENSE: PortAudio's licence as a paragraph of a
# Debian copyright file, for the package of the programs it is linked into.
copyright_paragraph() {
    awk -v version="$PA_VERSION" '
        /Copyright \(c\)/ && !holders { holders = $0; sub(/^ \* Copyright \(c\) /, "", holders) }
        /Permission is hereby granted/ { terms = 1 }
        terms { line = $0; sub(/^ \* ?/, "", line); text = text (line == "" ? " ." : " " line) "\n" }
        terms && /DEALINGS IN THE SOFTWARE/ { exit }
        END {
            printf "Files: portaudio/*\nCopyright: %s\n", holders
            printf "Comment: PortAudio %s, from Debian'"'"'s source package portaudio19 with one\n", version
            printf " patch of Corvalen'"'"'s, is linked into corvalen.\n"
            printf "License: PortAudio\n%s", text
        }' "$1"
}

# Its install step installs the shared library only: the static library,
# its headers, a pkg-config file and its copyright are put in place here.
build_portaudio() {
    local dir=$1 building=$1.building src
    src=$(fetch_source "$PA_PACKAGE" "$PA_VERSION")
    patch_portaudio "$src"
    cmake -S "$src" -B "$WORK/portaudio-build" -G Ninja "${PA_OPTIONS[@]}" \
        -DCMAKE_C_FLAGS="$PA_CFLAGS -ffile-prefix-map=$src/=" >"$WORK/portaudio-configure.log" 2>&1 &&
    cmake --build "$WORK/portaudio-build" --target portaudio_static >"$WORK/portaudio-build.log" 2>&1 || {
        log "PortAudio failed; last lines of its logs:"
        tail -n 30 "$WORK"/portaudio-*.log >&2
        return 1
    }
    mkdir -p "$building/lib/pkgconfig" "$building/include" "$building/share/doc/portaudio"
    cp "$WORK/portaudio-build/libportaudio_static.a" "$building/lib/libportaudio.a"
    cp "$src/include/portaudio.h" "$src/include/pa_linux_alsa.h" "$building/include/"
    copyright_paragraph "$src/LICENSE.txt" >"$building/share/doc/portaudio/copyright"
    cat >"$building/lib/pkgconfig/portaudio-2.0.pc" <<EOF_PC
prefix=$dir
# Read by Corvalen's CMakeLists.txt: this PortAudio is the mended one, and
# the package's copyright file carries its paragraph.
corvalen_mended=$(basename "$PATCH")
copyright=\${prefix}/share/doc/portaudio/copyright
Name: PortAudio
Description: Portable audio I/O (static; ALSA; Debian's $PA_VERSION, mended)
Version: $PA_VERSION
Libs: -L\${prefix}/lib -lportaudio -lasound -lm -lpthread
Cflags: -I\${prefix}/include
EOF_PC
    finish "$building" "$dir"
}

make_work_folder

PA_DIR=$(cache_dir portaudio "$PA_VERSION" "${PA_OPTIONS[@]}" "$PA_CFLAGS" "$(sha256sum <"$PATCH")")
build_cached portaudio "$PA_DIR"

echo "PORTAUDIO=$PA_DIR"
