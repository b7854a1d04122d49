#!/usr/bin/env bash
# Builds the Debian package with cpack and checks what apt-get would install:
# the files, the control fields, dependencies covering every library the
# programs link, that lintian finds nothing to fix, and that the programs run
# as unpacked from the package.
#   usage: debian_package.sh BUILD_DIR HAS_RENDER(yes|no)
build=$1
has_render=$2
. "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
set -e

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$TEST_DIR/out" > "$TEST_DIR/cpack.log" 2>&1 || {
    cat "$TEST_DIR/cpack.log" >&2
    fail "cpack -G DEB failed"
}
set -- "$TEST_DIR"/out/corvalen_*.deb
[ -f "$1" ] || fail "no corvalen_*.deb produced"
deb=$1
field() { dpkg-deb -f "$deb" "$1"; }

[ "$(field Package)" = corvalen ] || fault "Package is '$(field Package)'"
[ "$(field Section)" = sound ] || fault "Section is '$(field Section)'"
field Maintainer | grep -q '<.*@.*>' || fault "Maintainer '$(field Maintainer)' has no address"
[ -n "$(field Description)" ] || fault "no Description"
field Recommends | grep -q libasound2-plugins ||
    fault "Recommends lacks the ALSA plugin that reaches the sound server: '$(field Recommends)'"

programs="corvalen"
[ "$has_render" = yes ] && programs="$programs corvalen-render"
dpkg-deb -c "$deb" | awk '{print $NF}' > "$TEST_DIR/files"
for file in $(for p in $programs; do echo "./usr/bin/$p"; done) \
    ./usr/share/applications/corvalen.desktop \
    ./usr/share/icons/hicolor/scalable/apps/corvalen.svg \
    ./usr/share/man/man1/corvalen.1.gz \
    ./usr/share/man/man1/corvalen-render.1.gz \
    ./usr/share/doc/corvalen/copyright \
    ./usr/share/doc/corvalen/changelog.gz; do
    grep -qx "$file" "$TEST_DIR/files" || fault "the package lacks $file"
done

# lintian, Debian's own package checker: no error and no warning. Its
# informational tags do not count; those it shows today are the hardening
# flags a Debian build adds through dpkg-buildflags (fortified functions,
# immediate binding) and the compiler's .comment section that Debian's
# strip removes, all of them the builder's choice. Accepted errors and
# warnings, one a line, each with the reason a Debian maintainer would leave
# it (say, a tag that only an upload to the Debian archive cares about).
# None today.
accepted_tags=(
)
lintian_options=(--fail-on error,warning --no-tag-display-limit)
[ ${#accepted_tags[@]} -eq 0 ] || lintian_options+=(--suppress-tags "$(IFS=,; echo "${accepted_tags[*]}")")
# lintian warns on stderr when it runs as root (as on CI); that is no fault.
if lintian "${lintian_options[@]}" "$deb" > "$TEST_DIR/lintian.log" 2> "$TEST_DIR/lintian.err"; then
    note "lintian: no errors, no warnings"
else
    fault "lintian finds errors or warnings: $(cat "$TEST_DIR/lintian.log" "$TEST_DIR/lintian.err")"
fi

dpkg-deb -x "$deb" "$TEST_DIR/root"

# The runtime packages the programs need, then every library a program links
# directly: each must come from a package that Depends names. PortAudio is
# Debian's package, or linked in (the mended one of scripts/linux-deps.sh,
# which plays through ALSA's library): then the copyright file carries its
# licence.
depends=$(field Depends)
has_package() { echo "$depends" | tr ',|' '\n\n' | awk '{print $1}' | grep -qx "$1"; }
wanted="libwxgtk3.2-1 libwxbase3.2-1 libavformat59 libavcodec59 libc6 libstdc++6"
if objdump -p "$TEST_DIR/root/usr/bin/corvalen" | awk '$1 == "NEEDED" {print $2}' | grep -q '^libportaudio'; then
    wanted="$wanted libportaudio2"
else
    wanted="$wanted libasound2"
    zcat -f "$TEST_DIR/root/usr/share/doc/corvalen/copyright" | grep -q '^License: PortAudio$' ||
        fault "PortAudio is linked in, but the copyright file lacks its licence"
fi
for package in $wanted; do
    has_package "$package" || fault "Depends lacks $package: $depends"
done
owner() {
    # Debian 12 registers some libraries under /lib, others under /usr/lib.
    for path in "$1" "/usr$1" "${1#/usr}"; do
        found=$(dpkg -S "$path" 2>/dev/null | sed -n '1s/:.*//p')
        [ -n "$found" ] && echo "$found" && return 0
    done
    return 0
}
for program in $programs; do
    binary=$TEST_DIR/root/usr/bin/$program
    ldd "$binary" > "$TEST_DIR/ldd" || { fault "ldd cannot read $program"; continue; }
    grep -q 'not found' "$TEST_DIR/ldd" && fault "$program misses libraries: $(grep 'not found' "$TEST_DIR/ldd")"
    for library in $(objdump -p "$binary" | awk '$1 == "NEEDED" {print $2}'); do
        path=$(awk -v lib="$library" '$1 == lib && $2 == "=>" {print $3}' "$TEST_DIR/ldd")
        package=$(owner "$path")
        if [ -z "$package" ]; then
            fault "$program links $library ($path), which no installed package owns"
        elif ! has_package "$package"; then
            fault "$program links $library from $package, which Depends does not name"
        fi
    done
done

# The unpacked programs run. corvalen needs a display for its window, but it
# judges its argument before opening one.
status=0
message=$("$TEST_DIR/root/usr/bin/corvalen" 0 2>&1) || status=$?
[ "$status" -eq 2 ] || fault "unpacked corvalen 0 exited with $status, not 2"
echo "$message" | grep -q 'from 1 to 1000000' || fault "unpacked corvalen 0 said: $message"
if [ "$has_render" = yes ]; then
    render=$TEST_DIR/root/usr/bin/corvalen-render
    "$render" --help > "$TEST_DIR/help" 2>&1 || fault "unpacked corvalen-render --help failed"
    grep -q -- --out "$TEST_DIR/help" || fault "corvalen-render --help does not mention --out"
    "$render" --count 20 --seconds 0.5 --seed 7 --out "$TEST_DIR/short.wav" 2> "$TEST_DIR/render.err" ||
        fault "unpacked corvalen-render failed: $(cat "$TEST_DIR/render.err")"
    # 0.5 s of 2 x 32-bit float frames at 44100 Hz after the header.
    size=$(wc -c < "$TEST_DIR/short.wav" 2>/dev/null || echo 0)
    [ "$(head -c 4 "$TEST_DIR/short.wav" 2>/dev/null)" = RIFF ] || fault "the render is not a RIFF file"
    [ "$size" -gt $((22050 * 8)) ] || fault "the render holds $size bytes, less than 0.5 s"
else
    echo "corvalen-render is not built in this tree: its checks are skipped"
fi

finish
