#!/usr/bin/env bash
# Runs a Windows program under Wine, for the Windows build's tests (CMake's
# cross-compiling emulator) and scripts: a private, quiet Wine.
#   WINEPREFIX  the prefix to use (see scripts/wine.sh for the default)
# The prefix is created on first use (about 7 s); later runs reuse it.
# Usage: wine-run.sh PROGRAM.exe [ARGS...]
set -u
. "$(dirname "${BASH_SOURCE[0]}")/wine.sh"
use_private_wine
exec "$WINE" "$@"
