#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test three times:
# a Release build (benchmarks built too), a ThreadSanitizer build and an
# AddressSanitizer+UBSan build, each in a build directory of its own.
# The tests run on a private Xvfb with openbox, started here and stopped
# at the end. Exits non-zero if any step fails.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

TEST_PACKAGES=(
    "${CORVALEN_BUILD_PACKAGES[@]}"
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    xvfb openbox xdotool wmctrl x11-utils imagemagick
    pulseaudio pulseaudio-utils sox libsndfile1-dev libfftw3-dev
    desktop-file-utils man-db dpkg-dev procps
)

work=$(mktemp -d)
xvfb_pid=
openbox_pid=
failed=()

stop_display() {
    [ -n "$openbox_pid" ] && kill "$openbox_pid" 2>/dev/null && wait "$openbox_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap stop_display EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display number itself and writes it to fd 3 once it
# accepts connections.
start_display() {
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    local i
    for i in $(seq 300); do
        [ -s "$work/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ ! -s "$work/display" ]; then
        echo "Xvfb did not start:" >&2
        cat "$work/xvfb.log" >&2
        return 1
    fi
    export DISPLAY=":$(head -n 1 "$work/display")"
    unset WAYLAND_DISPLAY
    export GDK_BACKEND=x11
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    openbox_pid=$!
    for i in $(seq 300); do
        wmctrl -m >/dev/null 2>&1 && break
        sleep 0.1
    done
    if ! wmctrl -m >/dev/null 2>&1; then
        echo "openbox did not start on $DISPLAY:" >&2
        cat "$work/openbox.log" >&2
        return 1
    fi
    echo "Tests use display $DISPLAY with openbox."
}

# Keeps tests away from any audio server of the user's: a test that wants
# one starts its own (see DEVELOPERS.md), every other one finds none.
isolate_audio() {
    mkdir -p "$work/pulse-runtime"
    printf 'autospawn = no\n' >"$work/pulse-client.conf"
    export PULSE_RUNTIME_PATH="$work/pulse-runtime"
    export PULSE_CLIENTCONFIG="$work/pulse-client.conf"
    unset PULSE_SERVER
}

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

install_missing "${TEST_PACKAGES[@]}" || exit 1
start_display || exit 1
isolate_audio
use_sanitizer_suppressions

build_and_test "Release" "$CORVALEN_ROOT/build-tests" \
    -DCMAKE_BUILD_TYPE=Release -DCORVALEN_BUILD_TESTS=ON -DCORVALEN_BUILD_BENCHMARKS=ON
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
