#!/usr/bin/env bash
# Installs what is missing, builds corvalen (Release, in build/) and runs it.
# Usage: scripts/run.sh [count]
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ "${1:-}" = --help ]; then
    echo "usage: scripts/run.sh [count]"
    echo "Installs what is missing, builds corvalen (Release, in build/) and runs it with"
    echo "the given arguments."
    exit 0
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "corvalen needs a graphical display, and neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
    exit 1
fi

install_missing "${CORVALEN_BUILD_PACKAGES[@]}"
portaudio=$(mended_portaudio)
cmake -S "$CORVALEN_ROOT" -B "$CORVALEN_ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$portaudio" >/dev/null
cmake --build "$CORVALEN_ROOT/build" --target corvalen --parallel "$CORVALEN_JOBS"
exec "$CORVALEN_ROOT/build/app/corvalen" "$@"
