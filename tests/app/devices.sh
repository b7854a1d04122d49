#!/usr/bin/env bash
# corvalen --list-devices and --device: beside the ALSA "pulse" device, which
# plays into the server's default sink (the null sink "out"), ALSA is given
# devices "Ünï-设备" and "Ünï-设备-b" that play into a second null sink, named
# as a user's device may be. The list shows them all with the default
# marked; a device chosen by name or index is where the sound goes, and only
# there; an unknown or ambiguous one is a usage error before any window,
# naming the choices and quoting the start of the name on one line; a chosen
# device that fails to open shows the "PortAudio Error" dialog; without any
# device, the refusal says so. A device is also named with its host API as
# the list shows both, "Ünï-设备 (MME)". Under Wine (the Windows build) the
# devices are Wine's, one per host API for each sink, named after the
# sink's description: the second sink is described as "Ünï-设备" there, and
# each host API's is chosen by that name with the host API. Without any
# sound server Wine's audio library cannot even start, so no name can be
# checked: said in one line, status 1, no window.
# Usage: devices.sh CORVALEN WAV-ANALYSE
. "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
require_display
corvalen=$1
analyse=$2

device=Ünï-设备
start_pulse
pactl load-module module-null-sink sink_name=second format=float32le rate=44100 channels=2 \
    sink_properties=device.description="$device" >"$TEST_DIR/second" ||
    fail "cannot add the second null sink"
if [ "$PLATFORM" != windows ]; then
    # ALSA reads the user's devices from ~/.asoundrc.
    export HOME="$TEST_DIR/home"
    mkdir -p "$HOME"
    for name in "$device" "$device-b"; do
        printf 'pcm."%s" {\n    type pulse\n    device "second"\n}\n' "$name"
    done >"$HOME/.asoundrc"
fi

# run ARGS...: corvalen in the foreground, status in STATUS.
run() {
    timeout "$PATIENCE" "${RUNNER[@]}" "$corvalen" "$@" >"$TEST_DIR/stdout" 2>"$TEST_DIR/stderr"
    STATUS=$?
    # Wine's console programs end their lines with CR LF.
    sed -i 's/\r$//' "$TEST_DIR/stdout" "$TEST_DIR/stderr"
    check_no_sanitizer_report
}

run --list-devices
[ "$STATUS" -eq 0 ] || fail "--list-devices: exit status $STATUS"
[ ! -s "$TEST_DIR/stderr" ] || fail "--list-devices wrote to stderr"
cat "$TEST_DIR/stdout"
cp "$TEST_DIR/stdout" "$TEST_DIR/devices"
index_of() { sed -n "s/^ *\([0-9]*\): $1 (.*/\1/p" "$TEST_DIR/stdout"; }
if [ "$PLATFORM" = windows ]; then
    listed=("$device")
    default_line='^ *[0-9]*: .* output channels) \[default\]$'
else
    listed=(pulse "$device" "$device-b" default)
    default_line='^ *[0-9]*: default (ALSA, [0-9]* output channels) \[default\]$'
fi
for name in "${listed[@]}"; do
    [ -n "$(index_of "$name" | head -n 1)" ] ||
        fail "--list-devices does not list \"$name\" as index: name (host API, channels)"
done
[ "$(grep -c '\[default\]$' "$TEST_DIR/stdout")" -eq 1 ] && grep -q "$default_line" "$TEST_DIR/stdout" ||
    fail "the default device is not marked once"
pulse_index=$(index_of pulse)

# play_on DEVICE SINK OTHER: the sound of corvalen --device DEVICE is in
# SINK's monitor and not in OTHER's.
play_on() {
    local device=$1 sink=$2 other=$3 name
    start_program "$corvalen" --device "$device" 20
    window=$(wait_for_window Corvalen) || exit 1
    wait_for_playback
    for name in "$sink" "$other"; do
        parecord --device="$name.monitor" --file-format=wav --format=float32le --rate=44100 --channels=2 \
            "$TEST_DIR/$name.wav" 2>>"$TEST_DIR/parecord.log" &
        eval "recorder_$name=\$!"
    done
    sleep 3
    for name in "$sink" "$other"; do
        eval "kill -INT \$recorder_$name; wait \$recorder_$name"
    done
    close_window "$window"
    wait_for_exit 30
    expect_status 0
    check_stderr_empty
    read -r left right < <("$analyse" "$TEST_DIR/$sink.wav" | awk '$1 == "rms" { print $2, $3 }')
    audible "$left" "$right" || fail "--device $device: silence in $sink (RMS $left, $right)"
    read -r quiet_left quiet_right < <("$analyse" "$TEST_DIR/$other.wav" | awk '$1 == "rms" { print $2, $3 }')
    holds "$quiet_left == 0 && $quiet_right == 0" ||
        fail "--device $device: sound in $other too (RMS $quiet_left, $quiet_right)"
    note "--device $device: sound in $sink (RMS $left, $right), none in $other"
}
if [ "$PLATFORM" = windows ]; then
    # By its whole name, which each host API lists: the first of them; by
    # the name with each host API.
    play_on "$device" second out
    host_apis=$(sed -n "s/^ *[0-9]*: $device (\(.*\), [0-9]* output channels).*/\1/p" "$TEST_DIR/devices")
    [ "$(wc -l <<<"$host_apis")" -ge 2 ] || fail "\"$device\" is not listed under several host APIs: $host_apis"
    while read -r host_api; do
        play_on "$device ($host_api)" second out
    done <<<"$host_apis"
else
    play_on "$device-b" second out
    play_on "$device-b (ALSA)" second out
    play_on "$pulse_index" out second
    play_on pu out second
fi

# refused ARGUMENT NAMED NOT-NAMED: a usage error before any window, whose
# text names NAMED and not NOT-NAMED.
refused() {
    run --device "$1" 5
    [ "$STATUS" -eq 2 ] || fail "--device $1: exit status $STATUS, expected 2"
    [ -z "$(windows_titled Corvalen)" ] || fail "--device $1: a window opened"
    grep -q -- "$2" "$TEST_DIR/stderr" || fail "--device $1: the refusal does not name $2"
    ! grep -q -- "$3" "$TEST_DIR/stderr" || fail "--device $1: the refusal names $3"
    note "--device $1 refused: $(tr '\n' ' ' <"$TEST_DIR/stderr")"
}
if [ "$PLATFORM" = windows ]; then
    refused nothing-like-it ": $device (" "^$"
    refused 999 ": $device (" "^$"
    refused Ünï "name one with its host API, as \"$device (" "Null Output"
    refused "$device (ALSA)" "no output device" "^$"
else
    refused nothing-like-it ": $device-b (" "^$"
    refused 999 ": pulse (" "^$"
    refused Ünï ": $device-b (" ": pulse ("
fi

# A name as long as a command line holds, ending in a terminal's escape:
# its start quoted, on one line, the escape written out.
long_name=$(printf '%*s' 30000 '' | tr ' ' x)$'\e[2J'
run --device "$long_name" 5
[ "$STATUS" -eq 2 ] || fail "--device with a long name: exit status $STATUS, expected 2"
first_line=$(head -n 1 "$TEST_DIR/stderr" | tr -d '\r')
[ "${#first_line}" -lt 200 ] && [[ $first_line == *'xxxxxxxxxxxx..."'* ]] && ! grep -q $'\e' "$TEST_DIR/stderr" ||
    fail "--device with a 30 kB name: not its start quoted on one short line: ${first_line:0:300}"
note "--device with a 30 kB name: $first_line"

# A chosen device that cannot be opened now: its sink is gone (Wine's
# devices go with their sinks, so there only ALSA's).
if [ "$PLATFORM" != windows ]; then
    pactl unload-module "$(cat "$TEST_DIR/second")" || fail "cannot remove the second null sink"
    start_program "$corvalen" --device "$device" 5
    through_the_dialog
    note "--device $device without its sink: \"PortAudio Error\" dialog, then the window"
fi

# No sound server at all, so no device to choose from: said so, not a list
# of none. Wine's audio library cannot even start then: the name cannot be
# checked, which is said in one line, status 1 as for --list-devices.
stop_pulse
private_pulse_environment "$TEST_DIR/no-server"
if [ "$PLATFORM" = windows ]; then
    run --device nosuch 5
    said=$(grep '^corvalen' "$TEST_DIR/stderr")
    [ "$STATUS" -eq 1 ] && [ "$(wc -l <<<"$said")" -eq 1 ] &&
        [[ $said == 'corvalen: cannot check the output device "nosuch": the audio library cannot start: '?* ]] ||
        fail "--device nosuch without any server: status $STATUS, $(head -c 300 "$TEST_DIR/stderr")"
    [ -z "$(windows_titled Corvalen)" ] || fail "--device nosuch without any server: a window opened"
    note "--device nosuch without any server: $said"
else
    run --device pulse 5
    [ "$STATUS" -eq 2 ] && [ "$(tr -d '\r' <"$TEST_DIR/stderr")" = 'corvalen: cannot play on "pulse": no output device is available at all' ] ||
        fail "--device pulse without any device: status $STATUS, $(head -c 300 "$TEST_DIR/stderr")"
    note "--device pulse without any device: $(cat "$TEST_DIR/stderr")"
fi
