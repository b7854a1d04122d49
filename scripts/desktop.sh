# Sourced, never run: a private desktop for tests, benchmarks and
# screenshots. An X server of our own with a window manager, so that windows
# get real frames; PulseAudio clients pointed away from any server of the
# user's, and a PulseAudio of our own with a null sink; finding the windows
# of one process. Defines functions only.

# start_private_display WORK_DIR [SCREEN]: starts Xvfb on a free display
# number (it writes the number once it accepts connections), with a screen
# of SCREEN pixels (default 1280x1024), and openbox on it, exports DISPLAY,
# and sets XVFB_PID and OPENBOX_PID. Returns non-zero, with the logs on
# stderr, if either does not come up.
start_private_display() {
    local work=$1 screen=${2:-1280x1024} i
    Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    XVFB_PID=$!
    for i in $(seq 300); do
        [ -s "$work/display" ] && break
        kill -0 "$XVFB_PID" 2>/dev/null || break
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
    OPENBOX_PID=$!
    for i in $(seq 300); do
        wmctrl -m >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "openbox did not start on $DISPLAY:" >&2
    cat "$work/openbox.log" >&2
    return 1
}

stop_private_display() {
    [ -n "${OPENBOX_PID:-}" ] && kill "$OPENBOX_PID" 2>/dev/null && wait "$OPENBOX_PID" 2>/dev/null
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    OPENBOX_PID=
    XVFB_PID=
}

# private_pulse_environment DIR: PulseAudio clients (and a server started
# afterwards) use runtime and state folders inside DIR, with autospawn off:
# until a server is started there, they find none at all.
private_pulse_environment() {
    local dir=$1
    export PULSE_RUNTIME_PATH="$dir/pulse"
    export PULSE_STATE_PATH="$dir/pulse-state"
    export PULSE_CLIENTCONFIG="$dir/pulse-client.conf"
    unset PULSE_SERVER
    mkdir -p "$PULSE_RUNTIME_PATH" "$PULSE_STATE_PATH"
    chmod 700 "$PULSE_RUNTIME_PATH"
    printf 'autospawn = no\n' >"$PULSE_CLIENTCONFIG"
}

# start_private_pulse WORK_DIR: private_pulse_environment WORK_DIR, then a
# PulseAudio of our own there whose default sink is the null sink "out"
# (float samples, so that clipping would show in a recording of
# out.monitor). Sets PULSE_PID. It ends on its own two minutes after its
# last client, should whoever started it be killed before stopping it.
# Returns non-zero, with its log on stderr, if it does not answer within a
# minute.
start_private_pulse() {
    local work=$1 i
    private_pulse_environment "$work"
    pulseaudio -n --daemonize=no --system=no --exit-idle-time=120 \
        --realtime=no --high-priority=no --log-target=stderr \
        --load="module-null-sink sink_name=out format=float32le rate=44100 channels=2" \
        --load="module-native-protocol-unix auth-anonymous=1" \
        >"$work/pulse.log" 2>&1 &
    PULSE_PID=$!
    for i in $(seq 300); do
        if pactl info >/dev/null 2>&1; then
            pactl set-default-sink out >/dev/null && return 0
            echo "PulseAudio: cannot make the null sink the default" >&2
            return 1
        fi
        kill -0 "$PULSE_PID" 2>/dev/null || break
        sleep 0.2
    done
    echo "PulseAudio did not start:" >&2
    cat "$work/pulse.log" >&2
    return 1
}

# stop_private_pulse [KILL]: stops the server start_private_pulse started;
# with KILL, hard, as a crash would end it.
stop_private_pulse() {
    [ -n "${PULSE_PID:-}" ] || return 0
    kill ${1:+-KILL} "$PULSE_PID" 2>/dev/null || true
    wait "$PULSE_PID" 2>/dev/null || true
    PULSE_PID=
}

# windows_of_process PID TITLE: the ids of the visible windows titled
# exactly TITLE that process PID owns, one a line. The display may be
# shared: a title alone could name another program's window.
windows_of_process() {
    local pid=$1 title=$2 window
    for window in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
        [ "$(xdotool getwindowname "$window" 2>/dev/null)" = "$title" ] && echo "$window"
    done
    return 0
}

# window_of_process PID TITLE [SECONDS]: prints the id of such a window once
# there is one. Returns non-zero if none appears within SECONDS (default a
# minute) or the process ends first.
window_of_process() {
    local pid=$1 title=$2 deadline=$((SECONDS + ${3:-60})) found
    while :; do
        found=$(windows_of_process "$pid" "$title" | head -n 1)
        [ -n "$found" ] && { echo "$found"; return 0; }
        kill -0 "$pid" 2>/dev/null || return 1
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.2
    done
}
