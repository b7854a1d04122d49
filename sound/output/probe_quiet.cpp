#include "probe_quiet.h"

#include <cstdlib>

#ifdef CORVALEN_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif
#ifdef CORVALEN_HAVE_JACK
#include <jack/jack.h>
#endif

namespace
{
#ifdef CORVALEN_HAVE_ALSA
void DropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
#endif
#ifdef CORVALEN_HAVE_JACK
void DropJackMessage(const char*) {}
#endif
}

ProbeQuiet::ProbeQuiet()
{
    // A sound toy should never start a JACK server of its own accord.
#ifndef _WIN32
    setenv("JACK_NO_START_SERVER", "1", 0);
#endif
#ifdef CORVALEN_HAVE_ALSA
    snd_lib_error_set_handler(DropAlsaMessage);
#endif
#ifdef CORVALEN_HAVE_JACK
    jack_set_error_function(DropJackMessage);
    jack_set_info_function(DropJackMessage);
#endif
}

ProbeQuiet::~ProbeQuiet()
{
    // Back to the libraries' own handlers: later messages are not probing noise.
#ifdef CORVALEN_HAVE_ALSA
    snd_lib_error_set_handler(nullptr);
#endif
#ifdef CORVALEN_HAVE_JACK
    jack_set_error_function(nullptr);
    jack_set_info_function(nullptr);
#endif
}
