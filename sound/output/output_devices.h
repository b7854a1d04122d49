#ifndef CORVALEN_SOUND_OUTPUT_OUTPUT_DEVICES_H
#define CORVALEN_SOUND_OUTPUT_OUTPUT_DEVICES_H

#include "audio_backend.h"

#include <string>
#include <vector>

// One device the audio library can play on, as --list-devices shows it.
struct OutputDevice
{
    int index;
    std::string name;
    std::string hostApi;
    int channels;
    bool isDefault;
};

// The devices with at least one output channel, in the library's order.
// Between Initialize and Terminate.
std::vector<OutputDevice> ListOutputDevices(AudioBackend& backend);

// The device `wanted` names: its index (digits only), its whole name (the
// first device of that name), its name with its host API as the list
// shows them, "Null Output (MME)", which tells apart the devices one name
// has under several host APIs, or the start of exactly one name (or, where
// no name starts so, of exactly one name with its host API). False
// with the reason in `error`: one line (quoting the start of `wanted`) and
// then the devices to choose from, a line each; just the line when there
// are none at all.
bool ChooseOutputDevice(const std::vector<OutputDevice>& devices, const std::string& wanted, OutputDevice& chosen,
                        std::string& error);

// The device's name with its host API, "Null Output (MME)": one device
// of the list, whatever the library's numbering at a start.
std::string NameWithHostApi(const OutputDevice& device);

// The devices a line each: "  6: default (ALSA, 32 output channels)", the
// default one ending in " [default]".
std::string DeviceLines(const std::vector<OutputDevice>& devices);

// Where the chosen device is now: the library numbers the devices afresh
// each time it starts. `name` is a whole name (the first device of that
// name) or a name with its host API; paNoDevice when no output device has
// it.
PaDeviceIndex FindOutputDevice(AudioBackend& backend, const std::string& name);

#endif
