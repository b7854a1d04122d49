#!/usr/bin/env bash
# The mixer's identity test (tests/sound/) built with emscripten and run in
# node: the SIMD128 and portable paths, as the browser runs them, against the
# plain order, NaNs, infinities and signed zeros included.
# usage: mixer_identity_wasm.sh BUILD_FOLDER
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=$1
gtest=/usr/src/googletest/googletest
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
mkdir -p "$out"
cd "$root"
if [ ! -f "$out/gtest.o" ]; then
    emcc -O2 -std=c++17 -msimd128 -I"$gtest/include" -I"$gtest" -c "$gtest/src/gtest-all.cc" -o "$out/gtest.o.tmp"
    mv "$out/gtest.o.tmp" "$out/gtest.o"
fi
if [ ! -f "$out/gtest_main.o" ]; then
    emcc -O2 -std=c++17 -msimd128 -I"$gtest/include" -c "$gtest/src/gtest_main.cc" -o "$out/gtest_main.o.tmp"
    mv "$out/gtest_main.o.tmp" "$out/gtest_main.o"
fi
# clang warns where a std::vector of oscillators (a class with virtual
# functions and a plain destructor) destroys them; GCC does not.
emcc -O3 -std=c++17 -msimd128 -Wall -Wextra -Wpedantic -Werror -Wno-delete-non-abstract-non-virtual-dtor \
    -ffp-contract=off -I. -I"$gtest/include" \
    tests/sound/mixer_identity_test.cpp sound/square_oscillator.cpp sound/voice_bank.cpp \
    sound/mixer.cpp sound/mixer_portable.cpp sound/mixer_simd128.cpp \
    "$out/gtest.o" "$out/gtest_main.o" -sENVIRONMENT=node -sALLOW_MEMORY_GROWTH=1 \
    -o "$out/mixer_identity_test.js"
# emscripten 3.1.6's loader would fetch() its .wasm in a node that has fetch.
node --no-experimental-fetch "$out/mixer_identity_test.js"
