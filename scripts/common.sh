# Sourced, never run: shared by run.sh, test.sh and the build scripts:
# where the sources are and how missing Debian packages get installed.

CORVALEN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# What building and running corvalen needs. PortAudio is built from
# Debian's source package (use_mended_portaudio below: dpkg-dev fetches it,
# patch mends it, it is built against libasound2-dev). JACK's headers give
# the hook that keeps ALSA's JACK plugin quiet while PortAudio probes. The
# ALSA plugin routes PortAudio's default ALSA device to PulseAudio or
# PipeWire; FFmpeg's libraries write corvalen-render's videos, libebur128
# measures their loudness; Xlib's headers give the hook that keeps a
# recording when the display goes away.
CORVALEN_BUILD_PACKAGES=(
    g++ cmake ninja-build pkg-config
    libwxgtk3.2-dev libx11-dev libasound2-dev libjack-jackd2-dev dpkg-dev patch libasound2-plugins
    libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
    libebur128-dev
)

# What building the web edition (scripts/build-web.sh) needs.
CORVALEN_WEB_PACKAGES=(cmake ninja-build emscripten nodejs python3)

# Parallel compile jobs: all cores unless CORVALEN_JOBS says otherwise.
CORVALEN_JOBS=${CORVALEN_JOBS:-$(nproc)}

package_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q ' installed$'
}

# Installs those of the given packages that are missing; touches nothing
# (and asks for no password) when all are there already.
install_missing() {
    local missing=() package
    for package in "$@"; do
        package_installed "$package" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -q &&
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}

# use_mended_portaudio: builds (or finds in the cache) the PortAudio the
# Linux builds link (scripts/linux-deps.sh) and exports its prefix as
# CORVALEN_PORTAUDIO_PREFIX, which the presets pass as CMAKE_PREFIX_PATH.
use_mended_portaudio() {
    local printed
    printed=$(bash "$CORVALEN_ROOT/scripts/linux-deps.sh") || return 1
    CORVALEN_PORTAUDIO_PREFIX=$(sed -n 's/^PORTAUDIO=//p' <<<"$printed")
    [ -n "$CORVALEN_PORTAUDIO_PREFIX" ] || return 1
    export CORVALEN_PORTAUDIO_PREFIX
}
