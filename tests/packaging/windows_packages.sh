#!/usr/bin/env bash
# The Windows packages as a Windows user meets them. The ZIP holds both
# programs (as far as the build has them), README.md and LICENSE. The
# installer, run silently (/S) under Wine in a fresh prefix, puts
# corvalen.exe under Program Files and a "Corvalen" shortcut in the Start
# menu, registers its uninstaller with Windows, and that uninstaller, run
# silently, removes all of it again.
#   usage: windows_packages.sh ZIP INSTALLER PROGRAMS...
#   PROGRAMS: the .exe names the packages must carry, e.g. corvalen.exe
zip=$1
installer=$2
shift 2
. "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
set -e
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine.sh"

# --- ZIP ---
[ -f "$zip" ] || fail "no ZIP at $zip"
top=$(basename "$zip" .zip)
listing=$(unzip -Z1 "$zip")
for file in "$@" README.md LICENSE; do
    [ -n "$file" ] || continue
    case "$file" in *.exe) file=bin/$file ;; esac
    grep -qx "$top/$file" <<<"$listing" || fault "the ZIP lacks $top/$file"
done
grep -qi '\.dll$' <<<"$listing" && fault "the ZIP carries DLLs: the programs are meant to be self-contained"

# --- Installer, in a Wine prefix of its own ---
[ -f "$installer" ] || fail "no installer at $installer"
export WINEPREFIX=$TEST_DIR/wine
use_private_wine
trap 'stop_private_wine; cleanup' EXIT
drive=$WINEPREFIX/drive_c
installed="$drive/Program Files/Corvalen"
shortcut="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Corvalen/Corvalen.lnk"

"$WINE" "$installer" /S || fault "the installer exited with status $?"
for file in "$@"; do
    [ -n "$file" ] || continue
    [ -f "$installed/bin/$file" ] || fault "not installed: Program Files/Corvalen/bin/$file"
done
[ -f "$installed/README.md" ] || fault "not installed: README.md"
[ -f "$shortcut" ] || fault "no Start-menu shortcut at ${shortcut#"$drive/"}"
# The shortcut starts the installed program.
grep -qa 'corvalen.exe' "$shortcut" || fault "the shortcut does not name corvalen.exe"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvalen'
"$WINE" reg query "$uninstall_key" /v UninstallString >"$TEST_DIR/reg" 2>&1 ||
    fault "no uninstaller registered under $uninstall_key"
[ -f "$installed/Uninstall.exe" ] || fail "no Uninstall.exe"

# The uninstaller copies itself away and finishes in the background: poll.
"$WINE" "$installed/Uninstall.exe" /S || fault "the uninstaller exited with status $?"
for _ in $(seq 300); do
    [ ! -e "$installed/bin/corvalen.exe" ] && [ ! -e "$shortcut" ] && break
    sleep 0.2
done
"$WINESERVER" -w 2>/dev/null || true
[ ! -e "$installed/bin/corvalen.exe" ] || fault "corvalen.exe still there after uninstalling"
[ ! -e "$shortcut" ] || fault "the Start-menu shortcut is still there after uninstalling"
"$WINE" reg query "$uninstall_key" >/dev/null 2>&1 && fault "the uninstaller is still registered"
finish
