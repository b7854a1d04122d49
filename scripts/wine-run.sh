#!/usr/bin/env bash
# Runs a Windows program under Wine, quietly, in a private prefix (see
# scripts/wine.sh): the Windows build's tests and scripts run programs
# through it.
# Usage: wine-run.sh [--lf] PROGRAM.exe [ARGS...]
#   Without --lf Wine replaces this script's process, so the program keeps
#   its process id (the integration tests find its windows by it).
#   --lf: the program's stdout with Windows line ends (CRLF) turned into
#   LF, for tools that parse it (GoogleTest's test listing); the exit status
#   is the program's.
set -u
if [ "${1:-}" = --help ]; then
    echo "usage: scripts/wine-run.sh [--lf] PROGRAM.exe [ARGS...]"
    exit 0
fi
. "$(dirname "${BASH_SOURCE[0]}")/wine.sh"
use_private_wine
if [ "${1:-}" = --lf ]; then
    shift
    "$WINE" "$@" | tr -d '\r'
    exit "${PIPESTATUS[0]}"
fi
exec "$WINE" "$@"
