#!/usr/bin/env bash
# Builds the web edition: the CMake build of field/, sound/, the window's
# dot raster and corvalen-render's WAV header with Emscripten's toolchain,
# into build-web/ (or the folder given). The site, a static folder of
# index.html, its scripts and style and two WebAssembly modules (one with
# SIMD128, one without), is its site/ folder. Installs emscripten and npm
# if they are missing; npm fetches the page's packages (pinned by
# web/package-lock.json) from the npm registry at build time, and
# scripts/web-deps.sh builds libebur128 (the videos' loudness) with
# Emscripten from Debian's source package. With --tests,
# builds the web tests too (then: cd build-web && ctest), against the Linux
# build named by --native-build. --site-address URL is where the site will
# be served from (https://example.org/corvalen/): a link's preview needs it
# to name its picture by a full address. With --serve, serves the site on
# http://127.0.0.1:8000/ afterwards (Ctrl+C stops it).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

usage() {
    echo "usage: scripts/build-web.sh [--serve] [--tests] [--native-build FOLDER] [--site-address URL] [build folder]"
}

serve=false
tests=OFF
native=""
address=""
out="$CORVALEN_ROOT/build-web"
while [ $# -gt 0 ]; do
    case $1 in
    --serve) serve=true ;;
    --tests) tests=ON ;;
    --native-build) [ $# -ge 2 ] || { usage >&2; exit 2; }; native=$(cd "$2" && pwd); shift ;;
    --site-address) [ $# -ge 2 ] || { usage >&2; exit 2; }; address=$2; shift ;;
    --help) usage; exit 0 ;;
    -*) usage >&2; exit 2 ;;
    *) out=$(realpath -m "$1") ;;
    esac
    shift
done

install_missing "${CORVALEN_WEB_PACKAGES[@]}"
# npm installs the page's packages from the npm registry: Debian's npm,
# unless the installed node brings an npm of its own (and conflicts with
# Debian's).
command -v npm >/dev/null || install_missing npm
# Debian's emcc runs its JavaScript tools on the system's node, whose
# modules (acorn) live here.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

# libebur128, built with Emscripten from Debian's source (cached): its
# prefix, which the web presets pass as CMAKE_PREFIX_PATH.
CORVALEN_EBUR128_PREFIX=$(bash "$CORVALEN_ROOT/scripts/web-deps.sh" | sed -n 's/^EBUR128=//p')
export CORVALEN_EBUR128_PREFIX
# The presets web and web-tests (CMakePresets.json) name Emscripten's
# toolchain, as emcmake would; they are read from the source folder.
preset=web
[ $tests = ON ] && preset=web-tests
(cd "$CORVALEN_ROOT" && cmake --preset $preset -B "$out" \
    -DCORVALEN_NATIVE_BUILD="$native" -DCORVALEN_SITE_ADDRESS="$address")
cmake --build "$out" --parallel "$CORVALEN_JOBS"
echo "The web edition is in $out/site"

if $serve; then
    echo "Serving it on http://127.0.0.1:8000/ (Ctrl+C stops)"
    exec python3 "$CORVALEN_ROOT/web/serve.py" "$out/site" 8000
fi
