#!/usr/bin/env bash
# The Windows packages as a Windows user meets them. The ZIP holds both
# programs (as far as the build has them), README.md, LICENSE and the
# licences of every library linked in (licences/: each library's texts,
# Debian's copyright file, the Debian source version, and README.txt
# saying which program links what and that corvalen-render.exe is under
# the GPL). The installer, run silently (/S) under Wine in a fresh prefix,
# puts the same under Program Files and a "Corvalen" shortcut in the Start
# menu, registers its uninstaller with Windows, and that uninstaller, run
# silently, removes all of it again. Installed again elsewhere (/D=), it
# removes the first install whole, its uninstaller included.
#   usage: windows_packages.sh ZIP INSTALLER PROGRAMS...
#   PROGRAMS: the .exe names the packages must carry, e.g. corvalen.exe
zip=$1
installer=$2
shift 2
. "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
set -eE
# A command that fails unexpectedly ends the test: say which.
trap 'echo "FAIL: line $LINENO: \"$BASH_COMMAND\" failed" >&2' ERR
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

# The libraries linked into the programs: each one's folder of licences.
libraries=(wxwidgets portaudio mingw-w64 gcc-runtime)
[[ " $* " == *" corvalen-render.exe "* ]] && libraries+=(ffmpeg x264 libvpx opus)
# check_licences FOLDER WHERE: FOLDER holds licences/ as it should.
check_licences() {
    local folder=$1/licences where=$2 library
    for library in "${libraries[@]}"; do
        [ -s "$folder/$library/debian-copyright" ] || fault "$where: no licences/$library/debian-copyright"
        grep -q -- "^  $library: [a-z0-9.+-]* [0-9]" "$folder/README.txt" 2>/dev/null ||
            fault "$where: licences/README.txt does not name $library's Debian source package"
    done
    if [[ " ${libraries[*]} " == *" x264 "* ]]; then
        grep -q "GNU GENERAL PUBLIC LICENSE" "$folder/ffmpeg/COPYING.GPLv2" 2>/dev/null ||
            fault "$where: no GPL text in licences/ffmpeg/COPYING.GPLv2"
        grep -q "corvalen-render.exe as a" "$folder/README.txt" &&
            grep -q "General Public License, version 2 or later" "$folder/README.txt" ||
            fault "$where: licences/README.txt does not say corvalen-render.exe is under the GPL"
    fi
}
mkdir "$TEST_DIR/zip"
unzip -q "$zip" -d "$TEST_DIR/zip"
check_licences "$TEST_DIR/zip/$top" "the ZIP"

# --- Installer, in a Wine prefix of its own ---
[ -f "$installer" ] || fail "no installer at $installer"
export WINEPREFIX=$TEST_DIR/wine
use_private_wine
trap 'stop_private_wine; cleanup' EXIT
drive=$WINEPREFIX/drive_c
installed="$drive/Program Files/Corvalen"
shortcut="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Corvalen/Corvalen.lnk"

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvalen'
# check_installed FOLDER WINDOWS-FOLDER: the programs, the licences, the
# shortcut and the uninstaller, registered, are FOLDER's.
check_installed() {
    local folder=$1 windows_folder=$2 file
    for file in "${programs[@]}"; do
        [ -f "$folder/bin/$file" ] || fault "not installed: $windows_folder\\bin\\$file"
    done
    [ -f "$folder/README.md" ] || fault "not installed: $windows_folder\\README.md"
    check_licences "$folder" "$windows_folder"
    [ -f "$shortcut" ] || fault "no Start-menu shortcut at ${shortcut#"$drive/"}"
    # The shortcut starts the installed program.
    grep -qaF "$windows_folder\\bin\\corvalen.exe" "$shortcut" ||
        fault "the shortcut does not start $windows_folder\\bin\\corvalen.exe"
    "$WINE" reg query "$uninstall_key" /v UninstallString >"$TEST_DIR/reg" 2>&1 ||
        fault "no uninstaller registered under $uninstall_key"
    grep -qiF "$windows_folder\\Uninstall.exe" "$TEST_DIR/reg" ||
        fault "the registered uninstaller is not $windows_folder's: $(tr -d '\r' <"$TEST_DIR/reg" | grep -i uninstall)"
    [ -f "$folder/Uninstall.exe" ] || fail "no Uninstall.exe in $windows_folder"
}
programs=()
for file in "$@"; do
    [ -n "$file" ] && programs+=("$file")
done

"$WINE" "$installer" /S || fault "the installer exited with status $?"
check_installed "$installed" 'C:\Program Files\Corvalen'

# Installed again elsewhere, twice, then again in the same place: each
# install removes the one before, whole, its uninstaller and folder
# included, and what is registered and in the Start menu is the new one's.
for place in First Second Second; do
    "$WINE" "$installer" /S "/D=C:\\$place" || fault "the installer (/D=C:\\$place) exited with status $?"
    check_installed "$drive/$place" "C:\\$place"
done
[ ! -e "$installed" ] ||
    fault "Program Files\\Corvalen is still there after installing elsewhere: $(ls -A "$installed")"
[ ! -e "$drive/First" ] || fault "C:\\First is still there after installing in C:\\Second: $(ls -A "$drive/First")"
installed=$drive/Second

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
