#!/usr/bin/env bash
# corvalen-render --video where it cannot write what was asked, as a user
# meets it: a name of a kind it does not write and values out of range
# (usage errors, status 2), a folder that does not exist, one that cannot
# be written and a disk that fills up (status 1, one line naming the file);
# in every case nothing new is left in the folder and a file already under
# the name is kept as it was. And a name that is not ASCII, written. The
# Windows build runs under CORVALEN_RUNNER (Wine, which sees the Linux file
# system as drive Z:). The unwritable folder and the full disk are small
# file systems of their own (a read-only one, and one of 256 kB), which
# only root can mount: skipped (status 77) otherwise.
#   usage: video_failures.sh CORVALEN-RENDER
. "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
program=$1

# name_of PATH: a file's name as the program takes it.
name_of() {
    if [ "$PLATFORM" = windows ] || [ -n "${CORVALEN_RUNNER:-}" ]; then
        local windows=${1//\//\\}
        echo "Z:$windows"
    else
        echo "$1"
    fi
}

# render ARGS...: the program with small settings; STATUS, and its stderr
# with plain line ends, less the line that says the seed, in
# $TEST_DIR/stderr.
render() {
    "${RUNNER[@]}" "$program" --count 300 --seed 9 --seconds 2 "$@" >"$TEST_DIR/stdout" 2>"$TEST_DIR/stderr"
    STATUS=$?
    sed -i -e 's/\r$//' -e '/^corvalen-render: seed 9$/d' "$TEST_DIR/stderr"
    check_no_sanitizer_report
}

# expect_refusal WHAT STATUS FOLDER WORDS: the last render ended with
# STATUS, saying WORDS on one line of stderr, and FOLDER holds only what it
# held before (listed in $TEST_DIR/before).
expect_refusal() {
    local what=$1 status=$2 folder=$3 words=$4
    [ "$STATUS" -eq "$status" ] || fault "$what: status $STATUS, not $status ($(head -c 300 "$TEST_DIR/stderr"))"
    [ "$(wc -l <"$TEST_DIR/stderr")" -eq 1 ] || fault "$what: not one line: $(head -c 500 "$TEST_DIR/stderr")"
    grep -qF -- "$words" "$TEST_DIR/stderr" || fault "$what: \"$words\" not said: $(head -c 300 "$TEST_DIR/stderr")"
    if [ -d "$folder" ]; then
        ls -A "$folder" | diff - "$TEST_DIR/before" >/dev/null ||
            fault "$what: the folder holds $(ls -A "$folder" | tr '\n' ' ')"
    fi
    note "$what: status $STATUS, $(cat "$TEST_DIR/stderr")"
}

folder=$TEST_DIR/videos
mkdir -p "$folder"
: >"$TEST_DIR/before"
# usage errors: arguments, exit status, words said.
usage_cases=(
    "a.avi|2|must be a name ending in"
    "a.mp4 --fps 0|2|--fps"
    "a.webm --scale 0|2|--scale"
    "a.mkv --fps 1000|2|--fps"
)
for case in "${usage_cases[@]}"; do
    IFS='|' read -r arguments status words <<<"$case"
    read -r name rest <<<"$arguments"
    # shellcheck disable=SC2086  # the case's options, word by word
    render --video "$(name_of "$folder/$name")" $rest
    expect_refusal "--video $arguments" "$status" "$folder" "$words"
done
render --video "$(name_of "$TEST_DIR/nosuch/a.mp4")"
expect_refusal "--video in a folder that does not exist" 1 "$folder" "a.mp4"

# A name that is not ASCII, of each kind.
for kind in mp4 webm mkv; do
    name="vidéo-设备 ü.$kind"
    render --video "$(name_of "$folder/$name")"
    [ "$STATUS" -eq 0 ] && [ -s "$folder/$name" ] ||
        fault "--video \"$name\": status $STATUS, $(ls -A "$folder" | tr '\n' ' '); $(head -c 300 "$TEST_DIR/stderr")"
done
[ "$(ls -A "$folder" | wc -l)" -eq 3 ] || fault "beside the three videos: $(ls -A "$folder" | tr '\n' ' ')"

# Small file systems of their own: one mounted read-only, one that fills.
mounted=()
unmount_all() {
    local point
    for point in "${mounted[@]}"; do umount "$point" 2>/dev/null; done
    cleanup
}
trap unmount_all EXIT
mount_small() {
    mkdir -p "$1" && mount -t tmpfs -o "size=256k,mode=0777$2" tmpfs "$1" 2>/dev/null && mounted+=("$1")
}
full=$TEST_DIR/full
unwritable=$TEST_DIR/unwritable
if [ "$(id -u)" -ne 0 ] || ! mount_small "$full" "" || ! mount_small "$unwritable" "" ||
    ! echo old >"$unwritable/a.mkv" || ! mount -o remount,ro "$unwritable" 2>/dev/null; then
    finish_skipping=yes
fi
if [ "${finish_skipping:-}" = yes ]; then
    note "the unwritable folder and the full disk need root's mounts: skipped"
    [ "$FAULTS" -eq 0 ] || finish
    exit 77
fi

ls -A "$unwritable" >"$TEST_DIR/before"
render --video "$(name_of "$unwritable/a.mkv")"
expect_refusal "--video in a read-only folder" 1 "$unwritable" "a.mkv"
[ "$(cat "$unwritable/a.mkv")" = old ] || fault "the read-only folder's a.mkv changed"

# The disk fills during the video (the lossless kind: megabytes), a file
# already under the name kept; with --out beside it, neither file appears,
# whichever fills the disk.
echo old >"$full/a.mkv"
ls -A "$full" >"$TEST_DIR/before"
render --video "$(name_of "$full/a.mkv")"
expect_refusal "--video on a full disk" 1 "$full" "a.mkv"
render --video "$(name_of "$full/a.mkv")" --out "$(name_of "$full/a.wav")"
expect_refusal "--video and --out on a full disk" 1 "$full" "cannot write"
[ "$(cat "$full/a.mkv")" = old ] || fault "the full disk's a.mkv changed"
finish
