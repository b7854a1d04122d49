#!/bin/sh
# Installs the project into a fresh prefix and checks it the way a desktop
# and a reader of manual pages find it.
#   usage: install_layout.sh BUILD_DIR HAS_RENDER(yes|no)
build=$1
has_render=$2
. "$(dirname "$0")/common.sh"

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" > "$scratch/install.log" || {
    cat "$scratch/install.log" >&2
    fail "cmake --install failed"
    finish
}

programs="corvalen"
[ "$has_render" = yes ] && programs="$programs corvalen-render"
for program in $programs; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed as an executable"
done

# The menu entry: valid without even a hint, and pointing at what is installed.
entry=$prefix/share/applications/corvalen.desktop
if [ ! -f "$entry" ]; then
    fail "share/applications/corvalen.desktop is missing"
else
    complaints=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate rejects the entry"
    [ -z "$complaints" ] || fail "desktop-file-validate: $complaints"
    value() { sed -n "s/^$1=//p" "$entry"; }
    [ "$(value Name)" = Corvalen ] || fail "Name is '$(value Name)'"
    [ -n "$(value Comment)" ] || fail "the entry has no Comment"
    exec_program=$(value Exec | cut -d' ' -f1)
    [ -x "$prefix/bin/$exec_program" ] || fail "Exec=$exec_program names no installed program"
    icon=$(value Icon)
    [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
        fail "Icon=$icon has no share/icons/hicolor/scalable/apps/$icon.svg"
    [ "$(value Terminal)" = false ] || fail "the entry asks for a terminal"
fi

# Manual pages: found by man under the prefix, formatted without a warning.
for page in corvalen corvalen-render; do
    file=$prefix/share/man/man1/$page.1
    if [ ! -f "$file" ]; then
        fail "share/man/man1/$page.1 is missing"
        continue
    fi
    MANWIDTH=80 man --warnings -M "$prefix/share/man" 1 "$page" > "$scratch/$page.txt" 2> "$scratch/$page.err" ||
        fail "man cannot show $page from the prefix"
    [ ! -s "$scratch/$page.err" ] || fail "man warns about $page.1: $(cat "$scratch/$page.err")"
    grep -q "^NAME" "$scratch/$page.txt" || fail "$page.1 formats to no NAME section"
done

# The count range in corvalen(1) is the one the program enforces: its own
# complaint about a rejected count names the bounds.
complaint=$("$prefix/bin/corvalen" 0 2>&1 >/dev/null) && fail "corvalen accepted a count of 0"
for bound in $(echo "$complaint" | grep -o 'from [0-9]* to [0-9]*' | grep -o '[0-9][0-9]*'); do
    grep -qw "$bound" "$scratch/corvalen.txt" || fail "corvalen(1) does not mention the bound $bound"
done
[ -n "$complaint" ] || fail "corvalen printed nothing for a rejected count"

# Every option corvalen-render's help names is described in corvalen-render(1).
if [ "$has_render" = yes ]; then
    "$prefix/bin/corvalen-render" --help > "$scratch/help.txt" 2>&1 || fail "corvalen-render --help failed"
    for option in $(grep -o -- '--[a-z][a-z-]*' "$scratch/help.txt" | sort -u); do
        grep -q -- "$option" "$scratch/corvalen-render.txt" || fail "corvalen-render(1) lacks $option"
    done
fi

finish
