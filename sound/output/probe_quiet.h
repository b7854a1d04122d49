#ifndef CORVALEN_SOUND_OUTPUT_PROBE_QUIET_H
#define CORVALEN_SOUND_OUTPUT_PROBE_QUIET_H

// While one of these lives, ALSA's and JACK's chatter about devices and
// servers that are not there stays off stderr. PortAudio probes every back
// end it was built with; on a desktop without JACK, or with ALSA devices that
// cannot be opened, that prints dozens of lines that mean nothing to a user.
// Errors that matter still reach the user as PortAudio's error codes.
class ProbeQuiet
{
public:
    ProbeQuiet();
    ~ProbeQuiet();
    ProbeQuiet(const ProbeQuiet&) = delete;
    ProbeQuiet& operator=(const ProbeQuiet&) = delete;
};

#endif
