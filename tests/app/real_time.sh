#!/usr/bin/env bash
# A count this machine cannot mix in real time: once the output has run
# short for the mix's sake for a few seconds, one line on stderr says that
# this count cannot be mixed in real time here and names a smaller count
# that can; said once, however long it plays on; the window still closes,
# with status 0 and no dialog. (That a count the machine can mix says
# nothing is checked by every other audio test: their stderr stays empty.)
# Usage: real_time.sh CORVALEN [COUNT]
. "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
require_display
corvalen=$1
# A million particles: far beyond any processor's real time. A sanitizer
# build mixes many times slower, and steps and draws a million particles
# so slowly that the close, which waits for the frame under way, would take
# minutes: a fifth of them is beyond it too.
if ldd "$corvalen" 2>/dev/null | grep -qE 'lib(t|a)san'; then
    count=${2:-200000}
else
    count=${2:-1000000}
fi
pattern="^corvalen: $count particles cannot be mixed in real time on this machine, and the sound breaks up; about [0-9]+ can$"

# said_too_many: how many such lines corvalen has written.
said_too_many() {
    tr -d '\r' <"$TEST_DIR/stderr" | grep -cE "$pattern"
}
too_many_said() {
    [ "$(said_too_many)" -ge 1 ] && return 0
    kill -0 "$PROGRAM_PID" 2>/dev/null || fail "corvalen ended before saying that it cannot mix $count particles"
    return 1
}

start_pulse
start_program "$corvalen" "$count"
window=$(wait_for_window Corvalen) || exit 1
wait_for_playback
started=$SECONDS
wait_until "$PATIENCE" too_many_said || fail "nothing said of $count particles within $PATIENCE s"
took=$((SECONDS - started))
# Four windows more of a mix that cannot keep up: it is not said again.
sleep 8
close_window "$window"
wait_for_exit "$PATIENCE"
expect_status 0
check_no_sanitizer_report
[ -z "$(windows_titled "PortAudio Error")" ] || fail "a dialog appeared"
[ "$(said_too_many)" -eq 1 ] || fail "said $(said_too_many) times, not once"
line=$(tr -d '\r' <"$TEST_DIR/stderr" | grep -E "$pattern")
can=$(sed -E 's/.*about ([0-9]+) can$/\1/' <<<"$line")
[ "$can" -ge 1 ] && [ "$can" -lt "$count" ] || fail "the count it names, $can, is not below $count"
others=$(tr -d '\r' <"$TEST_DIR/stderr" | grep -vE "$pattern" |
    grep -vE 'snd_pcm_recover\) underrun occurred$' || true)
[ -z "$others" ] || fail "unexpected lines on stderr: $others"
note "said $took s after the sound started, and once only: $line"
