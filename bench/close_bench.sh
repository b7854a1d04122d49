#!/usr/bin/env bash
# How long closing the window takes to end the program, on every route the
# sound can take: from the close request to the window gone, and to the
# process ended, in milliseconds (least, median, most of ROUNDS closes), at
# COUNT particles, each window closed two seconds after its sound started.
#
#   bench/close_bench.sh CORVALEN [ROUNDS, default 5] [COUNT, default 100]
#
# The routes: PulseAudio as a login has it (its default configuration and a
# null sink, found through $XDG_RUNTIME_DIR/pulse with no PULSE_* variable
# set, the default client configuration); PulseAudio as the tests start it
# (found through PULSE_RUNTIME_PATH); PipeWire through pipewire-pulse;
# PipeWire through its own ALSA plugin (--device pipewire); no server (the
# dialog dismissed first). Needs Xvfb, openbox, wmctrl, xdotool, pulseaudio,
# pactl, and PipeWire with its ALSA plugin unpacked as scripts/test.sh does.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
if [ $# -lt 1 ] || [ "$1" = --help ]; then
    echo "usage: bench/close_bench.sh CORVALEN [ROUNDS] [COUNT]"
    exit 0
fi
corvalen=$(realpath "$1")
rounds=${2:-5}
count=${3:-100}

. harness/desktop.sh
work=$(mktemp -d)
PULSE_PID=
PIPEWIRE_PIDS=
cleanup() {
    [ -n "${program:-}" ] && kill -KILL "$program" 2>/dev/null
    stop_private_pulse
    stop_private_pipewire
    stop_private_display
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/display"
start_private_display "$work/display" 640x480 || exit 1

# wait_for COMMAND...: tries COMMAND for up to a minute.
wait_for() {
    local i
    for i in $(seq 600); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
plays() { [ -n "$(pactl list short sink-inputs 2>/dev/null)" ]; }
ended() { ! kill -0 "$program" 2>/dev/null || [ "$(ps -o stat= -p "$program" | cut -c1)" = Z ]; }
window() { windows_of_process "$program" "$1" | head -n 1; }
has_window() { [ -n "$(window "$1")" ]; }
gone() { ! xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable'; }
# dismiss DIALOG: Return pressed in it, until it has gone.
dismiss() {
    gone "$1" && return 0
    xdotool windowactivate --sync "$1" >/dev/null 2>&1
    xdotool key Return >/dev/null 2>&1
    return 1
}
milliseconds() { echo $(((${EPOCHREALTIME/./} - $1) / 1000)); }

# PulseAudio as a login starts it: its own folders, nothing of ours set.
start_login_pulse() {
    local dir=$work/login
    mkdir -p "$dir/home" "$dir/run"
    chmod 700 "$dir/run"
    unset PULSE_RUNTIME_PATH PULSE_STATE_PATH PULSE_CLIENTCONFIG PULSE_SERVER
    export HOME=$dir/home XDG_RUNTIME_DIR=$dir/run
    pulseaudio --daemonize=no --exit-idle-time=-1 --log-target=stderr >"$dir/pulse.log" 2>&1 &
    PULSE_PID=$!
    wait_for pactl info >/dev/null 2>&1 || return 1
    pactl load-module module-null-sink sink_name=out >/dev/null && pactl set-default-sink out
}

# measure ROUTE ARGS...: the closes, one line of figures.
measure() {
    local route=$1 round asked hidden=() ended_after=() w
    shift
    for round in $(seq "$rounds"); do
        "$corvalen" "$@" "$count" >/dev/null 2>"$work/stderr" &
        program=$!
        if [ "$route" = "no server" ]; then
            wait_for has_window "PortAudio Error" || { echo "$route: no dialog" >&2; return 1; }
            wait_for dismiss "$(window "PortAudio Error")"
        fi
        wait_for has_window Corvalen || { echo "$route: no window" >&2; return 1; }
        w=$(window Corvalen)
        [ "$route" = "no server" ] || wait_for plays || { echo "$route: nothing plays" >&2; return 1; }
        sleep 2
        asked=${EPOCHREALTIME/./}
        wmctrl -i -c "$w"
        until gone "$w"; do sleep 0.002; done
        hidden+=("$(milliseconds "$asked")")
        until ended; do sleep 0.002; done
        ended_after+=("$(milliseconds "$asked")")
        wait "$program"
        program=
    done
    summary() { tr ' ' '\n' <<<"$*" | sort -n | awk '{ v[NR] = $1 } END { printf "%d / %d / %d", v[1], v[int((NR + 1) / 2)], v[NR] }'; }
    printf '%-34s window gone %-16s ended %s ms\n' "$route" "$(summary "${hidden[@]}") ms," "$(summary "${ended_after[@]}")"
}

echo "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $count particles, $rounds closes each (least / median / most)"
# Each route in a shell of its own, for its environment, stopping its
# server before the next starts.
route() {
    (
        trap 'stop_private_pulse; stop_private_pipewire' EXIT
        "$@"
    )
}
route eval 'start_login_pulse && measure "PulseAudio, as a login has it"'
route eval 'start_private_pulse "$work/tests" && measure "PulseAudio, PULSE_RUNTIME_PATH"'
route eval 'start_private_pipewire "$work/pipewire" && measure "PipeWire, through pipewire-pulse"'
route eval 'start_private_pipewire "$work/pipewire-alsa" alsa && measure "PipeWire, its own ALSA plugin" --device pipewire'
route eval 'private_pulse_environment "$work/none" && measure "no server"'
