#!/usr/bin/env bash
# Both programs answer --help and --version the GNU way, before any window
# or file: the text on stdout, nothing on stderr, status 0; --help lists
# exactly the options the manual page describes (and the README names), and
# --version names the project's version. An unknown option, before or after
# the count, is one line naming it and --help, status 2. A stdout that cannot
# take the text (a full disk, closed) is a write error, status 1, GNU-style.
# Usage: command_line.sh VERSION SOURCE-DIR CORVALEN [CORVALEN-RENDER]
. "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
version=$1
source_dir=$2
shift 2

# run PROGRAM ARGS...: status in STATUS, output in $TEST_DIR/stdout and stderr.
run() {
    timeout "$PATIENCE" "${RUNNER[@]}" "$@" >"$TEST_DIR/stdout" 2>"$TEST_DIR/stderr"
    STATUS=$?
    # Wine's console programs end their lines with CR LF.
    sed -i 's/\r$//' "$TEST_DIR/stdout" "$TEST_DIR/stderr"
}

# The options --help lists: its lines that start with two blanks and "--".
help_options() {
    sed -n 's/^  \(--[a-z-]*\).*/\1/p' "$TEST_DIR/stdout" | sort -u
}

# The options a manual page describes: the tagged paragraphs (.TP) whose tag
# is an option.
manual_options() {
    awk '/^\.TP/ { tag = 1; next } tag && /^\.BI? \\-\\-/ { sub(/^\.BI? /, ""); sub(/ .*/, ""); gsub(/\\/, ""); print } { tag = 0 }' \
        "$1" | sort -u
}

# check_program PROGRAM NAME VALID: --help, --version and an unknown option,
# alone and before or after the VALID argument.
check_program() {
    local program=$1 name=$2 valid=$3 manual="$source_dir/packaging/$2.1.in" option
    for arguments in "--help" "--help --bogus" "$valid --help"; do
        # shellcheck disable=SC2086
        run "$program" $arguments
        [ "$STATUS" -eq 0 ] || fault "$name $arguments: exit status $STATUS, expected 0"
        [ ! -s "$TEST_DIR/stderr" ] || fault "$name $arguments wrote to stderr: $(head -c 300 "$TEST_DIR/stderr")"
        grep -q "^Usage: $name" "$TEST_DIR/stdout" || fault "$name $arguments: no usage text on stdout"
    done
    grep -qi "exit status" "$TEST_DIR/stdout" || fault "$name --help says nothing of the exit status"
    if [ "$PLATFORM" != windows ]; then
        grep -q "man $name" "$TEST_DIR/stdout" || fault "$name --help does not name the manual page"
    fi
    help_options >"$TEST_DIR/help-options"
    manual_options "$manual" >"$TEST_DIR/manual-options"
    [ -s "$TEST_DIR/help-options" ] || fault "$name --help lists no options"
    diff -u "$TEST_DIR/manual-options" "$TEST_DIR/help-options" >"$TEST_DIR/diff" ||
        fault "$name: the options of the manual page (-) and of --help (+) differ: $(cat "$TEST_DIR/diff")"
    while read -r option; do
        grep -q -- "$option" "$source_dir/README.md" || fault "README.md does not name $name's $option"
    done <"$TEST_DIR/help-options"
    note "$name --help: $(tr '\n' ' ' <"$TEST_DIR/help-options")as in its manual page"

    run "$program" --version
    [ "$STATUS" -eq 0 ] || fault "$name --version: exit status $STATUS, expected 0"
    [ ! -s "$TEST_DIR/stderr" ] || fault "$name --version wrote to stderr"
    [ "$(cat "$TEST_DIR/stdout")" = "$name $version" ] ||
        fault "$name --version printed \"$(cat "$TEST_DIR/stdout")\", expected \"$name $version\""

    for arguments in "--bogus" "--bogus $valid" "$valid --bogus"; do
        # shellcheck disable=SC2086
        run "$program" $arguments
        [ "$STATUS" -eq 2 ] || fault "$name $arguments: exit status $STATUS, expected 2"
        [ ! -s "$TEST_DIR/stdout" ] || fault "$name $arguments wrote to stdout"
        [ "$(wc -l <"$TEST_DIR/stderr")" -eq 1 ] && grep -q -- "--bogus" "$TEST_DIR/stderr" &&
            grep -q -- "--help" "$TEST_DIR/stderr" ||
            fault "$name $arguments: not one line naming the option and --help: $(head -c 300 "$TEST_DIR/stderr")"
    done
    note "$name --version: $(cat "$TEST_DIR/stdout"); unknown options refused"

    # A closed stdout is no stdout at all to a Windows program with a window,
    # which then answers in a message box; what Wine makes of /dev/full is
    # its own: the Linux build only.
    local stdout reason
    for stdout in full closed; do
        [ "$PLATFORM" = windows ] && continue
        for arguments in --help --version; do
            if [ $stdout = full ]; then
                timeout "$PATIENCE" "${RUNNER[@]}" "$program" $arguments >/dev/full 2>"$TEST_DIR/stderr"
                STATUS=$? reason="No space left on device"
            else
                timeout "$PATIENCE" "${RUNNER[@]}" "$program" $arguments >&- 2>"$TEST_DIR/stderr"
                STATUS=$? reason="Bad file descriptor"
            fi
            sed -i 's/\r$//' "$TEST_DIR/stderr"
            [ "$STATUS" -eq 1 ] && [ "$(cat "$TEST_DIR/stderr")" = "$name: write error: $reason" ] ||
                fault "$name $arguments with stdout $stdout: status $STATUS, $(head -c 300 "$TEST_DIR/stderr")"
        done
    done
    note "$name --help and --version into a stdout that cannot take them: write error, status 1"
}

check_program "$1" corvalen 5
[ $# -lt 2 ] || check_program "$2" corvalen-render --seed=5

# corvalen.exe started without a console (as Explorer starts it; here
# through Wine's "start", which hands it no stdout) shows the text in a
# message box titled "Corvalen", and ends with status 0 once it is closed.
if [ "$PLATFORM" = windows ]; then
    require_display
    "${RUNNER[@]}" start /wait /unix "$1" --version >"$TEST_DIR/stdout" 2>"$TEST_DIR/stderr" &
    PROGRAM_PID=$!
    box=$(wait_for_message_box "corvalen --version") || exit 1
    press_return "$box"
    wait_for_exit 30
    expect_status 0
    [ ! -s "$TEST_DIR/stdout" ] || fault "the version went to a stdout as well"
    note "started without a console: --version in a message box \"Corvalen\", status 0"
fi
finish
