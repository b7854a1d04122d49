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
use_mended_portaudio
# The preset "plain" (CMakePresets.json, read from the source folder);
# corvalen itself runs in the caller's folder, where its arguments point.
(cd "$CORVALEN_ROOT" && cmake --preset plain >/dev/null &&
    cmake --build --preset plain --parallel "$CORVALEN_JOBS")
echo "Built: $build/app/corvalen"
echo "       $build/tools/render/corvalen-render"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "corvalen needs a graphical display, and neither DISPLAY nor WAYLAND_DISPLAY is set;" >&2
    echo "corvalen-render needs none: $build/tools/render/corvalen-render --help" >&2
    exit 1
fi
exec "$build/app/corvalen" "$@"
