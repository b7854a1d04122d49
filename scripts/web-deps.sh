#!/usr/bin/env bash
# Builds the C library the web edition's modules link: libebur128, which
# measures the loudness of the page's videos as corvalen-render's, from
# Debian's own source package, with Emscripten, as a static library, into
# a cache (see debian-source.sh for how it is keyed):
#
#   ${XDG_CACHE_HOME:-~/.cache}/corvalen/web/ebur128-<version>-<key>/
#
# Configure the web build with -DCMAKE_PREFIX_PATH=PREFIX to link it.
#
# Prints, last, "EBUR128=PREFIX".
# Usage: web-deps.sh
# Two runs at once are safe: the library is built under a lock.
set -euo pipefail
if [ "${1:-}" = --help ]; then
    echo "usage: scripts/web-deps.sh"
    echo "Builds libebur128 with Emscripten into a cache and prints EBUR128=PREFIX."
    exit 0
fi

. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
. "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh"
CACHE=${CORVALEN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/corvalen}/web

# The upstream version this recipe is written for; Debian's bookworm source.
EBUR128_PACKAGE=libebur128 EBUR128_VERSION=1.2.6
# The static library alone, optimised as the modules are; Emscripten's C
# library has no sys/queue.h, so its own copy of it.
EBUR128_OPTIONS=(-DBUILD_SHARED_LIBS=OFF -DENABLE_INTERNAL_QUEUE_H=ON -DENABLE_TESTS=OFF -DCMAKE_BUILD_TYPE=Release)
log() { echo "web-deps: $*" >&2; }

toolchain_identity() {
    emcc --version | head -n 1
}

# licence_text COPYING: libebur128's licence, for the site that ships it.
licence_text() {
    echo "libebur128 $EBUR128_VERSION (Debian's source package libebur128), linked into corvalen.wasm and"
    echo "corvalen-simd.wasm, which measure the loudness of the page's videos."
    echo
    cat "$1"
}

build_ebur128() {
    local dir=$1 building=$1.building src
    src=$(fetch_source "$EBUR128_PACKAGE" "$EBUR128_VERSION")
    emcmake cmake -S "$src" -B "$WORK/ebur128-build" -G Ninja "${EBUR128_OPTIONS[@]}" \
        -DCMAKE_INSTALL_PREFIX="$building" -DCMAKE_C_FLAGS="-ffile-prefix-map=$src/=" \
        >"$WORK/ebur128-configure.log" 2>&1 &&
    cmake --build "$WORK/ebur128-build" >"$WORK/ebur128-build.log" 2>&1 &&
    cmake --install "$WORK/ebur128-build" >"$WORK/ebur128-install.log" 2>&1 || {
        log "libebur128 failed; last lines of its logs:"
        tail -n 30 "$WORK"/ebur128-*.log >&2
        return 1
    }
    # Installed into the folder it is built in, found in the one it is moved to.
    sed -i "s|^prefix=.*|prefix=$dir|" "$building/lib/pkgconfig/libebur128.pc"
    mkdir -p "$building/share/doc/libebur128"
    licence_text "$src/COPYING" >"$building/share/doc/libebur128/LICENSE.txt"
    finish "$building" "$dir"
}

make_work_folder

EBUR128_DIR=$(cache_dir ebur128 "$EBUR128_VERSION" "${EBUR128_OPTIONS[@]}")
build_cached ebur128 "$EBUR128_DIR"

echo "EBUR128=$EBUR128_DIR"
