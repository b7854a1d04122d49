#!/usr/bin/env bash
# Builds the web edition into build-web/ (or the folder given): a static
# site of index.html, its script, worklet and style, and two WebAssembly
# modules of the same field and mixer, one with SIMD128 and one without.
# Installs emscripten if it is missing. With --serve, serves the site on
# http://127.0.0.1:8000/ afterwards (Ctrl+C stops it).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

serve=false
out="$CORVALEN_ROOT/build-web"
for argument in "$@"; do
    case $argument in
    --serve) serve=true ;;
    --help) echo "usage: scripts/build-web.sh [--serve] [output folder]"; exit 0 ;;
    -*) echo "usage: scripts/build-web.sh [--serve] [output folder]" >&2; exit 2 ;;
    *) out=$argument ;;
    esac
done

install_missing "${CORVALEN_WEB_PACKAGES[@]}"
# Debian's emcc runs its JavaScript tools on the system's node, whose
# modules (acorn) live here.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

sources=(
    field/particle.cpp field/particle_field.cpp field/random_source.cpp field/scheduled_field.cpp field/sounding_field.cpp
    sound/square_oscillator.cpp sound/voice_bank.cpp sound/mixer.cpp sound/mixer_portable.cpp sound/mixer_simd128.cpp
    web/corvalen_wasm.cpp
)
exports=_corvalen_start,_corvalen_use_simd,_corvalen_output,_corvalen_mix,_corvalen_picture_frame,_corvalen_live_count,_corvalen_live,_malloc,_free
# As the native build: warnings are errors, and no contraction into fused
# multiply-adds, so that the samples are the native ones bit for bit.
flags=(
    -std=c++17 -O3 -Wall -Wextra -Wpedantic -Werror -ffp-contract=off
    -I"$CORVALEN_ROOT"
    --no-entry -sSTANDALONE_WASM -sEXPORTED_FUNCTIONS="$exports"
    -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2GB -sINITIAL_MEMORY=16MB
    -sFILESYSTEM=0 -sSUPPORT_ERRNO=0
)

mkdir -p "$out"
cd "$CORVALEN_ROOT"
echo "Building the scalar module"
emcc "${flags[@]}" "${sources[@]}" -o "$out/corvalen.wasm"
echo "Building the SIMD128 module"
emcc "${flags[@]}" -msimd128 "${sources[@]}" -o "$out/corvalen-simd.wasm"
cp web/index.html web/corvalen.js web/corvalen-worklet.js web/corvalen.css "$out/"
echo "The web edition is in $out"

if $serve; then
    echo "Serving it on http://127.0.0.1:8000/ (Ctrl+C stops)"
    exec python3 "$CORVALEN_ROOT/web/serve.py" "$out" 8000
fi
