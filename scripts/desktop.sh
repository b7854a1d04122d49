# Sourced, never run: a private desktop for tests, benchmarks and
# screenshots. An X server of our own with a window manager, so that windows
# get real frames, and PulseAudio clients pointed away from any server of the
# user's. Defines functions only.

# start_private_display WORK_DIR: starts Xvfb on a free display number (it
# writes the number once it accepts connections) and openbox on it, exports
# DISPLAY, and sets XVFB_PID and OPENBOX_PID. Returns non-zero, with the
# logs on stderr, if either does not come up.
start_private_display() {
    local work=$1 i
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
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
