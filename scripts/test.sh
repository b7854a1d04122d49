#!/usr/bin/env bash
# Installs what is missing, then builds and runs the tests, stage by stage,
# each with the presets of its name in CMakePresets.json:
#   release   Release build in build-tests/ (benchmarks built too), every test
#   web       the web edition's CMake build with Emscripten's toolchain
#             (build-web/, scripts/build-web.sh), its tests in node, headless
#             Chromium and headless Firefox ESR, against the Release build's
#             programs (presets web-tests)
#   windows   the Windows build (scripts/build-windows.sh), tested under Wine
#             (presets windows-tests)
#   tsan      ThreadSanitizer build in build-tsan/, every test
#   asan      AddressSanitizer+UBSan build in build-asan/, every test
#   core      the core alone in build-core/ (-DCORVALEN_DESKTOP=OFF
#             -DCORVALEN_VIDEO=OFF: corvalen-render and the plain libraries
#             with their tests, no wxWidgets, PortAudio or FFmpeg looked for)
# Usage: scripts/test.sh [--help] [STAGE...]   (no stage: all, in that order,
# as CI runs it). The tests run on a private Xvfb with openbox, started here
# and stopped at the end. Exits non-zero if any step fails.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
. "$CORVALEN_ROOT/harness/desktop.sh"
. "$(dirname "${BASH_SOURCE[0]}")/wine.sh"
# cmake --preset, cmake --build --preset and ctest --preset read
# CMakePresets.json from the current folder.
cd "$CORVALEN_ROOT" || exit 1

STAGES=(release web windows tsan asan core)

usage() {
    echo "usage: scripts/test.sh [--help] [STAGE...]"
    echo "stages, run in this order; none means all: ${STAGES[*]}"
}

requested=()
for argument in "$@"; do
    case $argument in
    --help | -h) usage; exit 0 ;;
    release | web | windows | tsan | asan | core) requested+=("$argument") ;;
    *) echo "scripts/test.sh: unknown stage \"$argument\"" >&2; usage >&2; exit 2 ;;
    esac
done
[ ${#requested[@]} -eq 0 ] && requested=("${STAGES[@]}")

# wanted STAGE: whether STAGE is to run.
wanted() {
    local stage
    for stage in "${requested[@]}"; do
        [ "$stage" = "$1" ] && return 0
    done
    return 1
}

TEST_PACKAGES=(
    "${CORVALEN_BUILD_PACKAGES[@]}"
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    xvfb openbox xdotool wmctrl x11-utils imagemagick
    pulseaudio pulseaudio-utils sox libsndfile1-dev libfftw3-dev
    pipewire wireplumber pipewire-pulse dbus-daemon
    desktop-file-utils man-db dpkg-dev lintian procps python3-websockets
    ffmpeg
)
WEB_TEST_PACKAGES=("${CORVALEN_WEB_PACKAGES[@]}" chromium firefox-esr python3-websockets)

work=$(mktemp -d)
failed=()

cleanup() {
    stop_private_wine
    stop_private_display
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# build_and_test NAME PRESET: configures, builds and tests with the presets
# named PRESET (CMakePresets.json: their folders, flags and test options).
build_and_test() {
    local name=$1 preset=$2
    local started=$SECONDS
    echo
    echo "=== $name: configure, build, test (preset $preset)"
    if ! cmake --preset "$preset"; then
        failed+=("$name (configure)")
        return
    fi
    if ! cmake --build --preset "$preset" --parallel "$CORVALEN_JOBS"; then
        failed+=("$name (build)")
        return
    fi
    # One test at a time: the window tests share one screen and two cores.
    if ! ctest --preset "$preset"; then
        failed+=("$name (tests)")
    fi
    echo "=== $name took $((SECONDS - started)) s"
}

# The Release build's tools, for the stages that read what the web and
# Windows editions write, when the release stage did not build them.
native_tools() {
    local dir=$CORVALEN_ROOT/build-tests
    [ -x "$dir/tools/render/corvalen-render" ] && [ -x "$dir/tests/wav-analyse/wav-analyse" ] &&
        [ -x "$dir/tests/wav-analyse/wav-compare" ] && [ -x "$dir/tests/app/window_picture" ] && return 0
    cmake --preset release >/dev/null &&
        cmake --build --preset release --parallel "$CORVALEN_JOBS" \
            --target corvalen-render wav-analyse wav-compare window_picture
}

# The Windows programs, cross-built, their tests run under Wine in a
# private prefix. The Linux Release build's tools read what they write.
windows_build_and_test() {
    local started=$SECONDS
    echo
    echo "=== Windows: cross-build, package, test under Wine (build-windows)"
    if ! native_tools; then
        failed+=("Windows (the Release build's tools)")
        return
    fi
    if ! bash "$CORVALEN_ROOT/scripts/build-windows.sh" --tests \
        --native-build "$CORVALEN_ROOT/build-tests"; then
        failed+=("Windows (build)")
        return
    fi
    export WINEPREFIX="$work/wine"
    start_private_wine
    if ! ctest --preset windows-tests; then
        failed+=("Windows (tests)")
    fi
    stop_private_wine
    echo "=== Windows took $((SECONDS - started)) s"
}

# The web edition: the CMake build with Emscripten's toolchain, its tests
# run by ctest (label "web"): the mixer in node, the page in headless
# Chromium and Firefox ESR against the Release build's programs.
web_test() {
    local started=$SECONDS
    echo
    echo "=== Web edition: build, test in node, Chromium and Firefox ESR (build-web)"
    if ! native_tools; then
        failed+=("Web edition (the Release build's tools)")
        return
    fi
    if ! bash "$CORVALEN_ROOT/scripts/build-web.sh" --tests --native-build "$CORVALEN_ROOT/build-tests" \
            "$CORVALEN_ROOT/build-web"; then
        failed+=("Web edition (build)")
        return
    fi
    if ! ctest --preset web-tests; then
        failed+=("Web edition (tests)")
    fi
    echo "=== Web edition took $((SECONDS - started)) s"
}

packages=("${TEST_PACKAGES[@]}")
wanted web && packages+=("${WEB_TEST_PACKAGES[@]}")
install_missing "${packages[@]}" || exit 1
# PipeWire's ALSA plugin, which cannot be installed beside pulseaudio.
fetch_pipewire_alsa || exit 1
# The PortAudio every Linux build links (Release, ThreadSanitizer,
# AddressSanitizer, and so the Debian package): built once, then cached.
if wanted release || wanted web || wanted windows || wanted tsan || wanted asan; then
    use_mended_portaudio || exit 1
fi
start_private_display "$work" || exit 1
echo "Tests use display $DISPLAY with openbox; stages: ${requested[*]}."
# Keeps tests away from any audio server of the user's: a test that wants
# one starts its own (see DEVELOPERS.md), every other one finds none.
private_pulse_environment "$work"

wanted release && build_and_test "Release" release
wanted web && web_test
wanted windows && windows_build_and_test
wanted tsan && build_and_test "ThreadSanitizer" tsan
wanted asan && build_and_test "AddressSanitizer+UBSan" asan
# Configured this way on every full run so that it stays true: the core
# builds and passes its tests without the desktop's libraries, and without
# FFmpeg's: corvalen-render then refuses --video.
wanted core && build_and_test "Core without wxWidgets, PortAudio and FFmpeg" core

echo
if [ ${#failed[@]} -ne 0 ]; then
    echo "FAILED: ${failed[*]}" >&2
    exit 1
fi
echo "All builds and tests passed (${requested[*]}) in $SECONDS s."
