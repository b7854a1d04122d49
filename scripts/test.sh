#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test three times:
# a Release build (benchmarks built too), a ThreadSanitizer build and an
# AddressSanitizer+UBSan build, each in a build directory of its own; then
# the web edition (build-web/) in headless Chromium against the Release
# build's corvalen-render, and the Windows build (scripts/build-windows.sh),
# whose tests run under Wine.
# The tests run on a private Xvfb with openbox, started here and stopped
# at the end. Exits non-zero if any step fails.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
. "$(dirname "${BASH_SOURCE[0]}")/desktop.sh"
. "$(dirname "${BASH_SOURCE[0]}")/wine.sh"

TEST_PACKAGES=(
    "${CORVALEN_BUILD_PACKAGES[@]}"
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    xvfb openbox xdotool wmctrl x11-utils imagemagick
    pulseaudio pulseaudio-utils sox libsndfile1-dev libfftw3-dev
    pipewire wireplumber pipewire-pulse dbus-daemon
    desktop-file-utils man-db dpkg-dev lintian procps
    "${CORVALEN_WEB_PACKAGES[@]}" chromium python3-websockets
)

work=$(mktemp -d)
failed=()

cleanup() {
    stop_private_wine
    stop_private_display
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The shared suppression files, which name system libraries only, for every
# test of the sanitizer builds, test discovery included. Appended to what
# the caller set.
use_sanitizer_suppressions() {
    export TSAN_OPTIONS="suppressions=$CORVALEN_ROOT/tests/tsan.supp${TSAN_OPTIONS:+ $TSAN_OPTIONS}"
    export LSAN_OPTIONS="suppressions=$CORVALEN_ROOT/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
}

# build_and_test NAME DIR CMAKE-ARGS...
build_and_test() {
    local name=$1 dir=$2
    shift 2
    local started=$SECONDS
    echo
    echo "=== $name: configure, build, test ($dir)"
    if ! cmake -S "$CORVALEN_ROOT" -B "$dir" -G Ninja "$@"; then
        failed+=("$name (configure)")
        return
    fi
    if ! cmake --build "$dir" --parallel "$CORVALEN_JOBS"; then
        failed+=("$name (build)")
        return
    fi
    # One test at a time: the window tests share one screen and two cores.
    if ! (cd "$dir" && ctest --output-on-failure --timeout 900); then
        failed+=("$name (tests)")
    fi
    echo "=== $name took $((SECONDS - started)) s"
}

# The Windows programs, cross-built, their tests run under Wine in a
# private prefix. The Linux Release build's tools read what they write.
windows_build_and_test() {
    local started=$SECONDS
    echo
    echo "=== Windows: cross-build, package, test under Wine (build-windows)"
    if ! bash "$CORVALEN_ROOT/scripts/build-windows.sh" --tests \
        --native-build "$CORVALEN_ROOT/build-tests"; then
        failed+=("Windows (build)")
        return
    fi
    export WINEPREFIX="$work/wine"
    start_private_wine
    if ! (cd "$CORVALEN_ROOT/build-windows" && ctest --output-on-failure --timeout 900); then
        failed+=("Windows (tests)")
    fi
    stop_private_wine
    echo "=== Windows took $((SECONDS - started)) s"
}

# The web edition: built with emscripten, then driven in headless Chromium
# (Debian's python3, which has python3-websockets).
web_test() {
    local started=$SECONDS
    echo
    echo "=== Web edition: build, test in headless Chromium (build-web)"
    if ! bash "$CORVALEN_ROOT/scripts/build-web.sh" "$CORVALEN_ROOT/build-web"; then
        failed+=("Web edition (build)")
        return
    fi
    if ! bash "$CORVALEN_ROOT/tests/web/mixer_identity_wasm.sh" "$CORVALEN_ROOT/build-web-tests"; then
        failed+=("Web edition (mixer identity in wasm)")
    fi
    if ! /usr/bin/python3 "$CORVALEN_ROOT/tests/web/browser_test.py" "$CORVALEN_ROOT/build-web" \
            "$CORVALEN_ROOT/build-tests/tools/render/corvalen-render" "$work/web-screenshots"; then
        failed+=("Web edition (tests)")
    fi
    echo "=== Web edition took $((SECONDS - started)) s"
}

install_missing "${TEST_PACKAGES[@]}" || exit 1
# PipeWire's ALSA plugin, which cannot be installed beside pulseaudio.
fetch_pipewire_alsa || exit 1
start_private_display "$work" || exit 1
echo "Tests use display $DISPLAY with openbox."
# Keeps tests away from any audio server of the user's: a test that wants
# one starts its own (see DEVELOPERS.md), every other one finds none.
private_pulse_environment "$work"
use_sanitizer_suppressions

build_and_test "Release" "$CORVALEN_ROOT/build-tests" \
    -DCMAKE_BUILD_TYPE=Release -DCORVALEN_BUILD_TESTS=ON -DCORVALEN_BUILD_BENCHMARKS=ON
web_test
windows_build_and_test
build_and_test "ThreadSanitizer" "$CORVALEN_ROOT/build-tsan" \
    -DCMAKE_BUILD_TYPE=Release -DCORVALEN_BUILD_TESTS=ON -DCORVALEN_SANITIZE=thread
build_and_test "AddressSanitizer+UBSan" "$CORVALEN_ROOT/build-asan" \
    -DCMAKE_BUILD_TYPE=Release -DCORVALEN_BUILD_TESTS=ON -DCORVALEN_SANITIZE=address

echo
if [ ${#failed[@]} -ne 0 ]; then
    echo "FAILED: ${failed[*]}" >&2
    exit 1
fi
echo "All builds and tests passed in $SECONDS s."
