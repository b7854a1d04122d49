#!/usr/bin/env bash
# Installs the project into a fresh prefix and checks it the way a desktop
# and a reader of manual pages find it.
#   usage: install_layout.sh BUILD_DIR HAS_RENDER(yes|no)
build=$1
has_render=$2
. "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
set -e

prefix=$TEST_DIR/prefix
cmake --install "$build" --prefix "$prefix" > "$TEST_DIR/install.log" || {
    cat "$TEST_DIR/install.log" >&2
    fail "cmake --install failed"
}

programs="corvalen"
[ "$has_render" = yes ] && programs="$programs corvalen-render"
for program in $programs; do
    [ -x "$prefix/bin/$program" ] || fault "bin/$program is not installed as an executable"
done

# The menu entry: valid without even a hint, and pointing at what is installed.
entry=$prefix/share/applications/corvalen.desktop
if [ ! -f "$entry" ]; then
    fault "share/applications/corvalen.desktop is missing"
else
    complaints=$(desktop-file-validate "$entry" 2>&1) || fault "desktop-file-validate rejects the entry"
    [ -z "$complaints" ] || fault "desktop-file-validate: $complaints"
    value() { sed -n "s/^$1=//p" "$entry"; }
    [ "$(value Name)" = Corvalen ] || fault "Name is '$(value Name)'"
    [ -n "$(value Comment)" ] || fault "the entry has no Comment"
    exec_program=$(value Exec | cut -d' ' -f1)
    [ -x "$prefix/bin/$exec_program" ] || fault "Exec=$exec_program names no installed program"
    icon=$(value Icon)
    [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
        fault "Icon=$icon has no share/icons/hicolor/scalable/apps/$icon.svg"
    [ "$(value Terminal)" = false ] || fault "the entry asks for a terminal"
fi

# Manual pages: compressed as Debian keeps them, found by man under the
# prefix, formatted without a warning.
for page in corvalen corvalen-render; do
    file=$prefix/share/man/man1/$page.1.gz
    if [ ! -f "$file" ]; then
        fault "share/man/man1/$page.1.gz is missing"
        continue
    fi
    MANWIDTH=80 man --warnings -M "$prefix/share/man" 1 "$page" > "$TEST_DIR/$page.txt" 2> "$TEST_DIR/$page.err" ||
        fault "man cannot show $page from the prefix"
    [ ! -s "$TEST_DIR/$page.err" ] || fault "man warns about $page.1: $(cat "$TEST_DIR/$page.err")"
    grep -q "^NAME" "$TEST_DIR/$page.txt" || fault "$page.1 formats to no NAME section"
done

# The count range in corvalen(1) is the one the program enforces: its own
# complaint about a rejected count names the bounds.
complaint=$("$prefix/bin/corvalen" 0 2>&1 >/dev/null) && fault "corvalen accepted a count of 0"
for bound in $(echo "$complaint" | grep -o 'from [0-9]* to [0-9]*' | grep -o '[0-9][0-9]*'); do
    grep -qw "$bound" "$TEST_DIR/corvalen.txt" || fault "corvalen(1) does not mention the bound $bound"
done
[ -n "$complaint" ] || fault "corvalen printed nothing for a rejected count"

# Every option corvalen-render's help names is described in corvalen-render(1).
if [ "$has_render" = yes ]; then
    "$prefix/bin/corvalen-render" --help > "$TEST_DIR/help.txt" 2>&1 || fault "corvalen-render --help failed"
    for option in $(grep -o -- '--[a-z][a-z-]*' "$TEST_DIR/help.txt" | sort -u); do
        grep -q -- "$option" "$TEST_DIR/corvalen-render.txt" || fault "corvalen-render(1) lacks $option"
    done
fi

finish
