#!/usr/bin/env bash
# Cross-builds Corvalen for 64-bit Windows on Debian: installs what is
# missing, builds the static libraries from Debian's sources (cached, see
# scripts/windows-deps.sh), builds corvalen.exe (and the tests with --tests)
# into build-windows/, and packages them there:
#   build-windows/corvalen-<version>-win64.zip   unpack anywhere, run bin\corvalen.exe
#   build-windows/corvalen-<version>-win64.exe   installer (Program Files, Start menu)
# Usage: scripts/build-windows.sh [--tests] [--native-build DIR]
#   --tests              also build the tests (run them with ctest in build-windows/)
#   --native-build DIR   a Linux build with tests on, whose tools the Wine
#                        tests use to read what the Windows programs write
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# nasm: libvpx's and x264's assembly. The packages carry the MinGW-w64
# runtime's and GCC's runtime's copyright files from mingw-w64-common and
# gcc-mingw-w64-x86-64-posix-runtime, which the compilers bring.
WINDOWS_BUILD_PACKAGES=(
    g++-mingw-w64-x86-64 cmake ninja-build pkg-config
    dpkg-dev ca-certificates xz-utils nasm
    imagemagick nsis
)
# Running the Windows programs: the tests, and the installer's own check.
# The browsers play corvalen-render.exe's videos; ffmpeg reads them back.
WINDOWS_TEST_PACKAGES=(wine wine64 googletest unzip ffmpeg chromium firefox-esr python3-websockets)

tests=OFF
native_build=
while [ $# -gt 0 ]; do
    case "$1" in
        --tests) tests=ON ;;
        --native-build) native_build=$(cd "$2" && pwd); shift ;;
        --help) echo "usage: scripts/build-windows.sh [--tests] [--native-build DIR]"; exit 0 ;;
        *) echo "usage: scripts/build-windows.sh [--tests] [--native-build DIR]" >&2; exit 2 ;;
    esac
    shift
done

started=$SECONDS
packages=("${WINDOWS_BUILD_PACKAGES[@]}")
[ $tests = ON ] && packages+=("${WINDOWS_TEST_PACKAGES[@]}")
install_missing "${packages[@]}"

prefixes=$(bash "$CORVALEN_ROOT/scripts/windows-deps.sh")
prefix_of() { sed -n "s/^$1=//p" <<<"$prefixes"; }
wx=$(prefix_of WXWIDGETS)
# Every library's prefix, as a CMake list.
all_prefixes=$(sed -n 's/^[A-Z0-9_]*=//p' <<<"$prefixes" | paste -sd ';')
echo "Dependencies ready after $((SECONDS - started)) s."

# The presets windows and windows-tests (CMakePresets.json, read from the
# source folder) take the libraries from these and build into build-windows/.
export CORVALEN_WINDOWS_PREFIXES="$all_prefixes"
export CORVALEN_WINDOWS_WX_CONFIG="$wx/bin/wx-config"
preset=windows
[ $tests = ON ] && preset=windows-tests
build=$CORVALEN_ROOT/build-windows
cd "$CORVALEN_ROOT"
cmake --preset $preset -DCORVALEN_NATIVE_BUILD="$native_build"
cmake --build --preset $preset --parallel "$CORVALEN_JOBS"
cpack --preset $preset >/dev/null
rm -rf "$build/_CPack_Packages"
echo "Windows build done in $((SECONDS - started)) s:"
ls -l "$build"/corvalen-*-win64.*
