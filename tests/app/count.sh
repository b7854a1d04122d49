#!/usr/bin/env bash
# A count outside the accepted range is rejected before any window opens:
# one short line on stderr naming the range, exit status 2, with or without a
# display. The count is read from the first positional argument's bytes;
# whatever follows it, and bytes that are not UTF-8, reach neither wxWidgets
# nor GTK.
# Usage: count.sh CORVALEN
. "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
require_display
corvalen=$1

# check_rejected ARGUMENT [env settings...]
check_rejected() {
    local argument=$1 status lines
    shift
    env "$@" timeout "$PATIENCE" "${RUNNER[@]}" "$corvalen" "$argument" >"$TEST_DIR/stdout" 2>"$TEST_DIR/stderr"
    status=$?
    check_no_sanitizer_report
    [ "$status" -eq 2 ] || fail "\"$argument\" ($*): exit status $status, expected 2"
    [ ! -s "$TEST_DIR/stdout" ] || fail "\"$argument\": unexpected output: $(cat "$TEST_DIR/stdout")"
    lines=$(wc -l <"$TEST_DIR/stderr")
    [ "$lines" -eq 1 ] || fail "\"$argument\": $lines lines on stderr, expected one: $(head -c 300 "$TEST_DIR/stderr")"
    [ "$(wc -c <"$TEST_DIR/stderr")" -lt 200 ] || fail "a message of $(wc -c <"$TEST_DIR/stderr") bytes"
    # The line names the range: its lower end 1 and an upper end of at least 1000000.
    grep -qE '(^|[^0-9])1([^0-9]|$)' "$TEST_DIR/stderr" &&
        grep -oE '[0-9]+' "$TEST_DIR/stderr" | awk '$1 >= 1000000 { found = 1 } END { exit !found }' ||
        fail "\"$argument\": the message does not name the range 1 to 1000000 or more: $(cat "$TEST_DIR/stderr")"
    note "\"${argument:0:30}\" ($*): $(cat "$TEST_DIR/stderr")"
}

# check_accepted ARGUMENTS...: the window opens on our display and closes
# with status 0 and nothing on stderr.
check_accepted() {
    start_program "$corvalen" "$@"
    window=$(wait_for_window Corvalen) || exit 1
    close_window "$window"
    wait_for_exit 30
    expect_status 0
    check_stderr_empty
    note "$(printf '%q ' "$@"): window opened and closed"
}

# A very long argument; a Windows command line holds at most 32767 characters.
long_digits=100000
[ "$PLATFORM" = windows ] && long_digits=30000
for argument in 0 abc 99999999999 -5 "" "$(printf "%0${long_digits}d" 0)" $'\xff5'; do
    check_rejected "$argument"
done
# Without a display the answer is the same: the count is checked before
# the window system is touched.
check_rejected abc -u DISPLAY -u WAYLAND_DISPLAY

start_pulse
# The toolkit's own options are unknown options to corvalen
# (command_line.sh); after "--" they are ignored arguments, and the toolkit
# still never sees them.
check_accepted 5 -- --display=:77 --sync
check_accepted $'1\xff'
check_accepted $'5\xff' abc

# A Windows program with a window has no console: started as Explorer and
# the Start menu start it (here through Wine's "start", which hands it no
# stderr) it shows the line in a message box titled "Corvalen", and the
# status is still 2 once the box is closed.
if [ "$PLATFORM" = windows ]; then
    "${RUNNER[@]}" start /wait /unix "$corvalen" 0 >"$TEST_DIR/stdout" 2>"$TEST_DIR/stderr" &
    PROGRAM_PID=$!
    box=$(wait_for_message_box corvalen) || exit 1
    press_return "$box"
    wait_for_exit 30
    expect_status 2
    [ ! -s "$TEST_DIR/stderr" ] || fail "the message went to a stderr as well"
    note "started without a stderr: a message box \"Corvalen\", closed with Return, exit status 2"
fi
