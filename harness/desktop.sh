# Sourced, never run: a private desktop for tests, benchmarks and
# screenshots. An X server of our own with a window manager, so that windows
# get real frames; PulseAudio clients pointed away from any server of the
# user's, and a PulseAudio of our own with a null sink; finding the windows
# of one process; the same with PipeWire in place of PulseAudio. Defines
# functions only.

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

# The PipeWire ALSA plugin (Debian's pipewire-alsa) conflicts, as a
# package, with pulseaudio, which the tests need too: its files are
# unpacked into a folder of ours instead and ALSA is pointed at them.
PIPEWIRE_ALSA_DIR=${PIPEWIRE_ALSA_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/corvalen/pipewire-alsa}

# fetch_pipewire_alsa: unpacks pipewire-alsa, of the version of the
# installed pipewire, into PIPEWIRE_ALSA_DIR unless it is there already.
fetch_pipewire_alsa() {
    local version work
    version=$(dpkg-query -W -f='${Version}' pipewire 2>/dev/null) || {
        echo "pipewire is not installed" >&2
        return 1
    }
    [ -f "$PIPEWIRE_ALSA_DIR/$version/.complete" ] && return 0
    work=$(mktemp -d) || return 1
    chmod 755 "$work"
    (cd "$work" && apt-get download "pipewire-alsa=$version" >/dev/null 2>&1 ||
        apt-get download "pipewire-alsa=$version") &&
        mkdir -p "$PIPEWIRE_ALSA_DIR/$version" &&
        dpkg -x "$work"/pipewire-alsa_*.deb "$PIPEWIRE_ALSA_DIR/$version" &&
        touch "$PIPEWIRE_ALSA_DIR/$version/.complete"
    local status=$?
    rm -rf "$work"
    return $status
}

# The folder of PipeWire's ALSA plugins, unpacked by fetch_pipewire_alsa.
pipewire_alsa_plugins() {
    local version
    version=$(dpkg-query -W -f='${Version}' pipewire 2>/dev/null) || return 1
    ls -d "$PIPEWIRE_ALSA_DIR/$version"/usr/lib/*/alsa-lib 2>/dev/null | head -n 1
}

# start_private_pipewire WORK_DIR [alsa]: private_pulse_environment
# WORK_DIR, then PipeWire, WirePlumber and PipeWire's PulseAudio server
# (pipewire-pulse), under a D-Bus session of their own, with WORK_DIR as
# their runtime folder and a null sink "out" (float samples) as the default
# sink; PulseAudio clients reach them as they would PulseAudio
# (parecord --device=out.monitor records what plays). ALSA's default device
# reaches PipeWire through PulseAudio's ALSA plugin, or with "alsa" through
# PipeWire's own (see fetch_pipewire_alsa). Sets PIPEWIRE_PIDS (pipewire,
# wireplumber, pipewire-pulse). Started again in the same WORK_DIR after a
# stop, it is the same server restarted. Returns non-zero, with the logs on
# stderr, if the null sink is not the default within a minute.
start_private_pipewire() {
    local work=$1 route=${2:-pulse} i plugins
    private_pulse_environment "$work"
    export XDG_RUNTIME_DIR=$work XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
    mkdir -p "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d" "$XDG_CONFIG_HOME/alsa" "$XDG_STATE_HOME"
    chmod 700 "$work"
    cat >"$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/null-sink.conf" <<'EOF_CONF'
context.objects = [
    { factory = adapter
      args = {
          factory.name = support.null-audio-sink
          node.name = "out"
          node.description = "Null output"
          media.class = Audio/Sink
          audio.position = [ FL FR ]
          audio.format = F32LE
          audio.rate = 44100
      }
    }
]
EOF_CONF
    rm -f "$XDG_CONFIG_HOME/alsa/asoundrc"
    if [ "$route" = alsa ]; then
        plugins=$(pipewire_alsa_plugins) || true
        if [ -z "$plugins" ]; then
            echo "PipeWire's ALSA plugin is not unpacked (fetch_pipewire_alsa)" >&2
            return 1
        fi
        cat >"$XDG_CONFIG_HOME/alsa/asoundrc" <<EOF_ALSA
pcm_type.pipewire { lib "$plugins/libasound_module_pcm_pipewire.so" }
ctl_type.pipewire { lib "$plugins/libasound_module_ctl_pipewire.so" }
pcm.pipewire {
    type pipewire
    hint { show on description "PipeWire's own ALSA plugin" }
}
ctl.pipewire { type pipewire }
EOF_ALSA
    fi
    # A server killed leaves its socket behind, which would let WirePlumber
    # start before the new server listens.
    rm -f "$work/pipewire.pids" "$work/pipewire-0" "$work/pipewire-0.lock"
    dbus-run-session -- bash -c '
        pipewire & echo $! >"$1.part"
        for i in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.1; done
        wireplumber & echo $! >>"$1.part"
        pipewire-pulse & echo $! >>"$1.part"
        mv "$1.part" "$1"
        wait' _ "$work/pipewire.pids" >>"$work/pipewire.log" 2>&1 &
    for i in $(seq 300); do
        [ -s "$work/pipewire.pids" ] && [ "$(pactl get-default-sink 2>/dev/null)" = out ] && {
            PIPEWIRE_PIDS=$(tr '\n' ' ' <"$work/pipewire.pids")
            return 0
        }
        sleep 0.2
    done
    echo "PipeWire did not start:" >&2
    cat "$work/pipewire.log" >&2
    return 1
}

# stop_private_pipewire [KILL]: stops what start_private_pipewire started;
# with KILL, hard, as a crash would end it.
stop_private_pipewire() {
    [ -n "${PIPEWIRE_PIDS:-}" ] || return 0
    local pid
    for pid in $PIPEWIRE_PIDS; do
        kill ${1:+-KILL} "$pid" 2>/dev/null || true
    done
    for pid in $PIPEWIRE_PIDS; do
        while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
    done
    PIPEWIRE_PIDS=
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
# minute) or the process ends first. (The tests wait with lib.sh's
# wait_until; this is for the scripts that do not source it.)
window_of_process() {
    local pid=$1 title=$2 i found
    for i in $(seq $((${3:-60} * 5))); do
        found=$(windows_of_process "$pid" "$title" | head -n 1)
        [ -n "$found" ] && { echo "$found"; return 0; }
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.2
    done
    return 1
}
