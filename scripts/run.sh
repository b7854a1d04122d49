#!/usr/bin/env bash
# Installs what is missing, builds both programs, corvalen and
# corvalen-render (Release, in build/), says where they are, and runs
# corvalen with the given arguments. Without a display it still builds
# both, since corvalen-render needs none, then says so and exits 1.
# Usage: scripts/run.sh [corvalen's arguments, e.g. a count]
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ "${1:-}" = --help ]; then
    echo "usage: scripts/run.sh [count] [corvalen's options]"
    echo "Installs what is missing, builds corvalen and corvalen-render (Release, in"
    echo "build/), says where they are and runs corvalen with the given arguments."
    exit 0
fi

build="$CORVALEN_ROOT/build"
install_missing "${CORVALEN_BUILD_PACKAGES[@]}"
portaudio=$(mended_portaudio)
cmake -S "$CORVALEN_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$portaudio" >/dev/null
cmake --build "$build" --target corvalen corvalen-render --parallel "$CORVALEN_JOBS"
echo "Built: $build/app/corvalen"
echo "       $build/tools/render/corvalen-render"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "corvalen needs a graphical display, and neither DISPLAY nor WAYLAND_DISPLAY is set;" >&2
    echo "corvalen-render needs none: $build/tools/render/corvalen-render --help" >&2
    exit 1
fi
exec "$build/app/corvalen" "$@"
