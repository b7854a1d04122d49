# Sourced, never run: a private Wine for the Windows build's tests.
#
# use_private_wine: exports WINEPREFIX (kept if the caller set one, else a
# prefix under ${TMPDIR:-/tmp} named after the user, shared by the test runs
# of one machine), WINEDEBUG=-all (Wine's own diagnostics stay off the
# program's stderr) and WINEDLLOVERRIDES that keep Wine from offering to
# install Mono and Gecko. Creates the prefix once, under a lock, so that
# tests started together do not race to create it. Sets WINE to Debian's
# loader, which runs 64-bit programs with package wine64.

use_private_wine() {
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/corvalen-wine-$(id -u)}
    WINE=$(command -v wine || echo /usr/lib/wine/wine64)
    WINESERVER=$(command -v wineserver || echo /usr/lib/wine/wineserver)
    if [ ! -f "$WINEPREFIX/.corvalen-ready" ]; then
        mkdir -p "$WINEPREFIX"
        (
            flock 9
            if [ ! -f "$WINEPREFIX/.corvalen-ready" ]; then
                "$WINE" wineboot -i >/dev/null 2>&1
                # Sound through PulseAudio only: Wine's ALSA driver would
                # print ALSA's complaints on the program's stderr when there
                # is no server, which a Windows machine never does.
                "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Audio /d pulse /f >/dev/null 2>&1
                # Windows' own window frames, drawn by Wine, instead of the
                # window manager's: a window's X geometry is then its
                # Windows outer rectangle, as a Windows user sees it.
                "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
                "$WINESERVER" -w 2>/dev/null
                touch "$WINEPREFIX/.corvalen-ready"
            fi
        ) 9>"$WINEPREFIX.lock"
    fi
}

# stop_private_wine: ends the prefix's Wine server and every program in it.
stop_private_wine() {
    [ -n "${WINEPREFIX:-}" ] && "$WINESERVER" -k 2>/dev/null
    return 0
}

# start_private_wine: use_private_wine, then keeps the prefix's server and
# Wine's own services running until stop_private_wine. A test runner that
# ends each test's processes would otherwise end them with every test, and
# every program would wait about five seconds for them to start again.
start_private_wine() {
    use_private_wine
    "$WINESERVER" -p
    "$WINE" wineboot >/dev/null 2>&1
}
