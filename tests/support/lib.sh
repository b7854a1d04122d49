# The shell tests' library: sourced, never run. Each test gets a scratch
# folder ($TEST_DIR, removed at exit), two ways to report a fault, and
# helpers for running the built corvalen on the display in DISPLAY (shared
# with other tests running at the same time, so windows are found by process
# id) with, where it needs one, a PulseAudio server of its own.

set -u

. "$(dirname "${BASH_SOURCE[0]}")/../../harness/desktop.sh"

# Seconds allowed for things that are quick on an idle machine; generous
# because the tests share two cores with builds and sanitizer runs.
PATIENCE=${PATIENCE:-60}

TEST_DIR=$(mktemp -d "${TMPDIR:-/tmp}/corvalen-test.XXXXXX")
PULSE_PID=
PIPEWIRE_PIDS=
PROGRAM_PID=
PROGRAM_STATUS=
FAULTS=0

# fail MESSAGE: ends the test now as failed, showing what the program wrote
# to stderr. For a fault after which nothing else can be checked.
fail() {
    if [ -s "$TEST_DIR/stderr" ]; then
        echo "--- corvalen's stderr:" >&2
        cat "$TEST_DIR/stderr" >&2
        echo "---" >&2
    fi
    echo "FAIL: $*" >&2
    exit 1
}

# fault MESSAGE: reports a fault and goes on checking, so that one run shows
# every fault; finish then ends the test as failed.
fault() {
    echo "FAIL: $*" >&2
    FAULTS=$((FAULTS + 1))
}

# finish: ends a test that reports with fault.
finish() {
    if [ "$FAULTS" -ne 0 ]; then
        echo "$FAULTS fault(s)" >&2
        exit 1
    fi
    echo "ok"
    exit 0
}

note() {
    echo "$*"
}

# wait_until [--every INTERVAL] SECONDS COMMAND [ARGS...]: runs COMMAND
# until it succeeds (status 0) or SECONDS have passed (status 1), trying
# every INTERVAL seconds (0.2 unless given); both may be decimal. The one
# way the tests wait for something: COMMAND says whether it has come, and
# may end the test itself with fail (say, when the program has ended
# first); the caller says what did not come.
wait_until() {
    local every=0.2 deadline
    if [ "$1" = --every ]; then
        every=$2
        shift 2
    fi
    deadline=$((${EPOCHREALTIME/./} + $(awk -v s="$1" 'BEGIN { printf "%d", s * 1000000 }')))
    shift
    until "$@"; do
        [ "${EPOCHREALTIME/./}" -lt "$deadline" ] || return 1
        sleep "$every"
    done
}

# program_running: whether the program started last still runs (a zombie
# has ended already; wait_for_exit reaps it).
program_running() {
    kill -0 "$PROGRAM_PID" 2>/dev/null && [ "$(ps -o stat= -p "$PROGRAM_PID" 2>/dev/null | cut -c1)" != Z ]
}

program_ended() {
    ! program_running
}

# holds EXPRESSION: whether awk finds the numeric EXPRESSION true.
holds() { awk "BEGIN { exit !($1) }"; }

# audible LEFT RIGHT: whether a recording with these RMS levels carries
# sound in both channels; silence, and a sink's own noise, stay below.
audible() { holds "$1 > 0.002 && $2 > 0.002"; }

cleanup() {
    [ -n "$PROGRAM_PID" ] && kill -KILL "$PROGRAM_PID" 2>/dev/null
    stop_pulse
    rm -rf "$TEST_DIR"
}
trap cleanup EXIT

# require_display: fails the test unless DISPLAY names a display to use.
require_display() {
    [ -n "${DISPLAY:-}" ] || fail "no DISPLAY: run the tests under Xvfb (see DEVELOPERS.md)"
}

# --- Audio server ------------------------------------------------------------

# The audio tests run against the server CORVALEN_AUDIO_SERVER names:
# pulseaudio (the default), pipewire (PipeWire, reached through its
# PulseAudio server) or pipewire-alsa (PipeWire through its own ALSA plugin).
AUDIO_SERVER=${CORVALEN_AUDIO_SERVER:-pulseaudio}

# How the program's sound reaches the server. PortAudio plays on ALSA's
# default device, which Debian's ALSA configuration (its 99-pulse.conf)
# points at PulseAudio's ALSA plugin whenever a PulseAudio server answers,
# PulseAudio's own or PipeWire's pipewire-pulse. PipeWire's own ALSA plugin
# is reached by name only: the device "pipewire" of the private ALSA
# configuration (start_private_pipewire), chosen by ROUTE_ARGS, which the
# audio tests pass to the program.
ROUTE_ARGS=()
case $AUDIO_SERVER in
pulseaudio) ROUTE="PulseAudio's ALSA plugin into PulseAudio" ;;
pipewire) ROUTE="PulseAudio's ALSA plugin into PipeWire's pipewire-pulse" ;;
pipewire-alsa)
    ROUTE="PipeWire's ALSA plugin into PipeWire"
    ROUTE_ARGS=(--device pipewire)
    ;;
esac

# stream_routes: how the program's playing streams reach the server, as the
# server lists them, one a line: PulseAudio names each stream's client
# (PulseAudio's ALSA plugin calls it "ALSA plug-in [program]"); PipeWire
# also says through which of its interfaces each client came (client.api:
# "pipewire-pulse", or "alsa" for its own ALSA plugin).
stream_routes() {
    if [ "$AUDIO_SERVER" = pulseaudio ]; then
        pactl list sink-inputs 2>/dev/null | awk -v pid="$PROGRAM_PID" '
            function done() { if (owner == pid && name ~ /^ALSA plug-in \[/) print "PulseAudio'"'"'s ALSA plugin into PulseAudio" }
            /^Sink Input #/ { done(); name = ""; owner = "" }
            /application\.name = / { name = $0; sub(/^[^"]*"/, "", name); sub(/"$/, "", name) }
            /application\.process\.id = / { owner = $0; gsub(/[^0-9]/, "", owner) }
            END { done() }'
        return
    fi
    pw-dump 2>/dev/null | python3 -c '
import json, sys
objects = json.load(sys.stdin)
def props(o):
    return (o.get("info") or {}).get("props") or {}
clients = {o["id"]: props(o) for o in objects if o.get("type", "").endswith(":Client")}
for o in objects:
    node = props(o)
    if not o.get("type", "").endswith(":Node") or node.get("media.class") != "Stream/Output/Audio":
        continue
    client = clients.get(node.get("client.id"), {})
    if str(client.get("application.process.id")) != sys.argv[1]:
        continue
    api = client.get("client.api")
    if api == "alsa":
        print("PipeWire'"'"'s ALSA plugin into PipeWire")
    elif api == "pipewire-pulse" and str(client.get("application.name", "")).startswith("ALSA plug-in ["):
        print("PulseAudio'"'"'s ALSA plugin into PipeWire'"'"'s pipewire-pulse")
    else:
        print("%s into PipeWire, as %s" % (client.get("application.name"), api))
' "$PROGRAM_PID"
}

route_taken() {
    [ "$(stream_routes)" = "$ROUTE" ]
}

# expect_route: fails unless the program plays through one stream, by the
# route that AUDIO_SERVER names (ROUTE). The Windows build plays through
# Wine's own PulseAudio driver: not checked.
expect_route() {
    [ "$PLATFORM" = linux ] || return 0
    wait_until "$PATIENCE" route_taken ||
        fail "the sound does not go by $ROUTE; the server lists: $(stream_routes | paste -sd';' || true)"
}

# leftovers: "THREADS OPEN-FILES" of the running program.
leftovers() {
    echo "$(ls "/proc/$PROGRAM_PID/task" | wc -l) $(ls "/proc/$PROGRAM_PID/fd" | wc -l)"
}

# A private audio server whose default sink is the null sink "out" (see
# start_private_pulse and start_private_pipewire in harness/desktop.sh);
# started again after kill_pulse, the same server restarted.
start_pulse() {
    case $AUDIO_SERVER in
    pulseaudio) start_private_pulse "$TEST_DIR" || fail "PulseAudio did not start" ;;
    pipewire) start_private_pipewire "$TEST_DIR" || fail "PipeWire did not start" ;;
    pipewire-alsa) start_private_pipewire "$TEST_DIR" alsa || fail "PipeWire did not start" ;;
    *) fail "unknown audio server \"$AUDIO_SERVER\"" ;;
    esac
}

stop_pulse() {
    stop_private_pulse "$@"
    stop_private_pipewire "$@"
}

# Kills the server hard, as a crash would.
kill_pulse() {
    stop_pulse KILL
}

# Whether some client plays into the private server.
something_plays() {
    [ -n "$(pactl list short sink-inputs 2>/dev/null)" ]
}

# Waits until some client plays into the private server.
wait_for_playback() {
    wait_until "$PATIENCE" something_plays || fail "nothing plays into the audio server within $PATIENCE s"
}

# record_playback FILE SECONDS: records what the private server plays (the
# null sink's monitor) for SECONDS, as stereo float WAV at 44100 Hz.
record_playback() {
    parecord --device=out.monitor --latency-msec=50 --file-format=wav --format=float32le --rate=44100 --channels=2 \
        "$1" 2>"$TEST_DIR/parecord.log" &
    local recorder=$!
    sleep "$2"
    kill -INT "$recorder"
    wait "$recorder"
}

# --- The program -------------------------------------------------------------

# The Windows build's tests run the same scripts on corvalen.exe, with
# CORVALEN_RUNNER naming what runs it (scripts/wine-run.sh, which execs Wine
# in the same process, so that the process id stays the program's) and
# CORVALEN_PLATFORM=windows. Both unset for the Linux build.
RUNNER=()
[ -n "${CORVALEN_RUNNER:-}" ] && RUNNER=("$CORVALEN_RUNNER")
PLATFORM=${CORVALEN_PLATFORM:-linux}

# start_program CORVALEN [ARGS...]: runs it in the background, stderr to
# $TEST_DIR/stderr.
start_program() {
    "${RUNNER[@]}" "$@" >"$TEST_DIR/stdout" 2>"$TEST_DIR/stderr" &
    PROGRAM_PID=$!
}

# wait_for_exit SECONDS: waits for the program to end; its exit status goes
# to PROGRAM_STATUS. Fails if it is still running after SECONDS.
wait_for_exit() {
    wait_until "$1" program_ended || fail "corvalen (pid $PROGRAM_PID) still runs after $1 s"
    wait "$PROGRAM_PID"
    PROGRAM_STATUS=$?
    PROGRAM_PID=
}

# Fails on any sanitizer report in the program's stderr.
check_no_sanitizer_report() {
    if grep -qE 'WARNING: ThreadSanitizer|ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:' \
        "$TEST_DIR/stderr"; then
        fail "sanitizer report on stderr"
    fi
}

# Fails on anything on stderr, with one exception: ALSA's note that the
# audio thread was late ("underrun occurred"), which a loaded machine can
# cause any time and which the program does not control.
check_stderr_empty() {
    check_no_sanitizer_report
    if grep -qv 'snd_pcm_recover) underrun occurred$' "$TEST_DIR/stderr"; then
        fail "corvalen wrote to stderr"
    fi
}

# expect_status CODE: the program ended with CODE; shows its stderr if not.
expect_status() {
    if [ "$PROGRAM_STATUS" -ne "$1" ]; then
        fail "exit status $PROGRAM_STATUS, expected $1"
    fi
}

# --- Windows -----------------------------------------------------------------

# Visible windows of the program whose title is exactly TITLE.
windows_titled() {
    windows_of_process "$PROGRAM_PID" "$1"
}

# window_shown TITLE: prints the id of the program's visible window titled
# TITLE if there is one; fails the test if the program has ended.
window_shown() {
    local found
    found=$(windows_titled "$1" | head -n 1)
    [ -n "$found" ] && echo "$found" && return 0
    kill -0 "$PROGRAM_PID" 2>/dev/null || fail "corvalen ended before a window \"$1\" appeared"
    return 1
}

# wait_for_window TITLE [SECONDS]: prints the id of the program's visible
# window titled TITLE once there is one.
wait_for_window() {
    local title=$1 seconds=${2:-$PATIENCE}
    wait_until "$seconds" window_shown "$title" || fail "no window \"$title\" within $seconds s"
}

# client_geometry WINDOW: "X Y WIDTH HEIGHT" of the client area on screen.
client_geometry() {
    xwininfo -id "$1" | awk '
        /Absolute upper-left X:/ { x = $NF }
        /Absolute upper-left Y:/ { y = $NF }
        /^ *Width:/ { w = $NF }
        /^ *Height:/ { h = $NF }
        END { print x, y, w, h }'
}

# outer_geometry WINDOW: "X Y WIDTH HEIGHT" of the window with the frame the
# window manager put around it (_NET_FRAME_EXTENTS: left, right, top, bottom).
outer_geometry() {
    local x y w h extents left right top bottom
    read -r x y w h < <(client_geometry "$1")
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ,)
    [ -n "$extents" ] || extents="0 0 0 0"
    read -r left right top bottom <<<"$extents"
    echo $((x - left)) $((y - top)) $((w + left + right)) $((h + top + bottom))
}

# Where the program draws its own window frame inside its X window (Windows
# programs under Wine), CORVALEN_FRAME_INSETS gives that frame's widths,
# "LEFT TOP RIGHT BOTTOM"; screenshots leave it out.
read -r INSET_LEFT INSET_TOP INSET_RIGHT INSET_BOTTOM <<<"${CORVALEN_FRAME_INSETS:-0 0 0 0}"

# screenshot WINDOW FILE: what the screen shows of the window's client area.
screenshot() {
    local x y w h
    read -r x y w h < <(client_geometry "$1")
    x=$((x + INSET_LEFT)) y=$((y + INSET_TOP))
    w=$((w - INSET_LEFT - INSET_RIGHT)) h=$((h - INSET_TOP - INSET_BOTTOM))
    import -window root -crop "${w}x${h}+${x}+${y}" +repage "$2" || fail "screenshot failed"
}

# different_pixels A B: how many pixels of the two images differ.
different_pixels() {
    compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1
}

# window_closed WINDOW: whether the window is no longer on the screen.
window_closed() {
    ! xwininfo -id "$1" 2>/dev/null | grep -q IsViewable
}

# return_closes WINDOW: gives the window the keyboard focus and presses
# Return; whether it has closed.
return_closes() {
    window_closed "$1" && return 0
    xdotool windowactivate --sync "$1" >/dev/null 2>&1
    xdotool key Return >/dev/null 2>&1
    return 1
}

# press_return WINDOW: gives the window the keyboard focus and presses Return,
# again while it stays open (another test's window may take the focus).
press_return() {
    wait_until --every 0.5 "$PATIENCE" return_closes "$1" || fail "window $1 stays open after Return"
}

# client_size_is WINDOW WIDTH HEIGHT: whether the client area has that size.
client_size_is() {
    [ "$(client_geometry "$1" | cut -d' ' -f3-)" = "$2 $3" ]
}

# message_box_shown WHAT: prints the id of a visible window titled
# "Corvalen" if there is one: the message box of a Windows program started
# through Wine's "start" (PROGRAM_PID), which belongs to the process
# "start" creates and is therefore found by its title. Fails the test if
# "start" has ended: WHAT ended without a message box.
message_box_shown() {
    local box
    box=$(xdotool search --onlyvisible --name '^Corvalen$' 2>/dev/null | head -n 1)
    [ -n "$box" ] && echo "$box" && return 0
    kill -0 "$PROGRAM_PID" 2>/dev/null || fail "$1 ended without a message box"
    return 1
}

# wait_for_message_box WHAT: prints the message box's id once there is one.
wait_for_message_box() {
    wait_until "$PATIENCE" message_box_shown "$1" || fail "no message box \"Corvalen\" within $PATIENCE s"
}

# close_window WINDOW: asks the window to close, as its close button would.
close_window() {
    wmctrl -i -c "$1" || fail "wmctrl could not close window $1"
}

# through_the_dialog: the sound could not start. The "PortAudio Error" dialog
# comes, is dismissed; the window opens all the same, is closed, and the
# program ends with status 0.
through_the_dialog() {
    local dialog window
    dialog=$(wait_for_window "PortAudio Error") || exit 1
    press_return "$dialog"
    window=$(wait_for_window Corvalen) || exit 1
    close_window "$window"
    wait_for_exit 30
    expect_status 0
}
