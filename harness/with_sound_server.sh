#!/usr/bin/env bash
# Runs a command with a PulseAudio of its own whose default sink is a null
# sink, as the desktop's audio tests have: the browsers of the web tests and
# benchmarks play into it.
#   usage: with_sound_server.sh COMMAND [ARGS...]
set -uo pipefail
if [ "${1:-}" = --help ] || [ $# -eq 0 ]; then
    echo "usage: harness/with_sound_server.sh COMMAND [ARGS...]"
    [ "${1:-}" = --help ]; exit
fi
. "$(dirname "${BASH_SOURCE[0]}")/desktop.sh"
work=$(mktemp -d)
trap 'stop_private_pulse; rm -rf "$work"' EXIT
start_private_pulse "$work" || exit 1
"$@"
