#!/bin/sh
# Builds the Debian package with cpack and checks what apt-get would install:
# the files, the control fields, dependencies covering every library the
# programs link, and that the programs run as unpacked from the package.
#   usage: debian_package.sh BUILD_DIR HAS_RENDER(yes|no)
build=$1
has_render=$2
. "$(dirname "$0")/common.sh"

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" > "$scratch/cpack.log" 2>&1 || {
    cat "$scratch/cpack.log" >&2
    fail "cpack -G DEB failed"
    finish
}
set -- "$scratch"/out/corvalen_*.deb
[ -f "$1" ] || { fail "no corvalen_*.deb produced"; finish; }
deb=$1
field() { dpkg-deb -f "$deb" "$1"; }

[ "$(field Package)" = corvalen ] || fail "Package is '$(field Package)'"
[ "$(field Section)" = sound ] || fail "Section is '$(field Section)'"
field Maintainer | grep -q '<.*@.*>' || fail "Maintainer '$(field Maintainer)' has no address"
[ -n "$(field Description)" ] || fail "no Description"
field Recommends | grep -q libasound2-plugins ||
    fail "Recommends lacks the ALSA plugin that reaches the sound server: '$(field Recommends)'"

programs="corvalen"
[ "$has_render" = yes ] && programs="$programs corvalen-render"
dpkg-deb -c "$deb" | awk '{print $NF}' > "$scratch/files"
for file in $(for p in $programs; do echo "./usr/bin/$p"; done) \
    ./usr/share/applications/corvalen.desktop \
    ./usr/share/icons/hicolor/scalable/apps/corvalen.svg \
    ./usr/share/man/man1/corvalen.1 \
    ./usr/share/man/man1/corvalen-render.1; do
    grep -qx "$file" "$scratch/files" || fail "the package lacks $file"
done

# The runtime packages named in the task, then every library a program links
# directly: each must come from a package that Depends names.
depends=$(field Depends)
has_package() { echo "$depends" | tr ',|' '\n\n' | awk '{print $1}' | grep -qx "$1"; }
wanted="libwxgtk3.2-1 libwxbase3.2-1 libportaudio2 libc6 libstdc++6"
for package in $wanted; do
    has_package "$package" || fail "Depends lacks $package: $depends"
done

dpkg-deb -x "$deb" "$scratch/root"
owner() {
    # Debian 12 registers some libraries under /lib, others under /usr/lib.
    for path in "$1" "/usr$1" "${1#/usr}"; do
        found=$(dpkg -S "$path" 2>/dev/null | sed -n '1s/:.*//p')
        [ -n "$found" ] && echo "$found" && return 0
    done
    return 0
}
for program in $programs; do
    binary=$scratch/root/usr/bin/$program
    ldd "$binary" > "$scratch/ldd" || { fail "ldd cannot read $program"; continue; }
    grep -q 'not found' "$scratch/ldd" && fail "$program misses libraries: $(grep 'not found' "$scratch/ldd")"
    for library in $(objdump -p "$binary" | awk '$1 == "NEEDED" {print $2}'); do
        path=$(awk -v lib="$library" '$1 == lib && $2 == "=>" {print $3}' "$scratch/ldd")
        package=$(owner "$path")
        if [ -z "$package" ]; then
            fail "$program links $library ($path), which no installed package owns"
        elif ! has_package "$package"; then
            fail "$program links $library from $package, which Depends does not name"
        fi
    done
done

# The unpacked programs run. corvalen needs a display for its window, but it
# judges its argument before opening one.
status=0
message=$("$scratch/root/usr/bin/corvalen" 0 2>&1) || status=$?
[ "$status" -eq 2 ] || fail "unpacked corvalen 0 exited with $status, not 2"
echo "$message" | grep -q 'from 1 to 1000000' || fail "unpacked corvalen 0 said: $message"
if [ "$has_render" = yes ]; then
    render=$scratch/root/usr/bin/corvalen-render
    "$render" --help > "$scratch/help" 2>&1 || fail "unpacked corvalen-render --help failed"
    grep -q -- --out "$scratch/help" || fail "corvalen-render --help does not mention --out"
    "$render" --count 20 --seconds 0.5 --seed 7 --out "$scratch/short.wav" 2> "$scratch/render.err" ||
        fail "unpacked corvalen-render failed: $(cat "$scratch/render.err")"
    # 0.5 s of 2 x 32-bit float frames at 44100 Hz after the header.
    size=$(wc -c < "$scratch/short.wav" 2>/dev/null || echo 0)
    [ "$(head -c 4 "$scratch/short.wav" 2>/dev/null)" = RIFF ] || fail "the render is not a RIFF file"
    [ "$size" -gt $((22050 * 8)) ] || fail "the render holds $size bytes, less than 0.5 s"
else
    echo "corvalen-render is not built in this tree: its checks are skipped"
fi

finish
