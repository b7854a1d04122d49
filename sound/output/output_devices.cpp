/*
 * Turns the audio library's device table into plain records and a user's text into one of them.
 * ChooseOutputDevice searches a list such as ListOutputDevices makes, and builds its error text
 * with DeviceLines. FindOutputDevice takes a fresh list for every search, so it depends on the
 * name alone and not on an earlier index.
 */
#include "output_devices.h"

#include "platform/quoted.h"

#include <cctype>

namespace
{
bool IsIndex(const std::string& text)
{
    // Nine digits at most, 999999999, fit a 32-bit int, so std::stoi in ChooseOutputDevice cannot
    // overflow and throw. A longer number counts as a name.
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text)
    {
        // Without the cast, a negative char, such as a UTF-8 byte where char is signed, would be
        // undefined behaviour in isdigit.
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}
}

std::vector<OutputDevice> ListOutputDevices(AudioBackend& backend)
{
    std::vector<OutputDevice> devices;
    const PaDeviceIndex defaultDevice = backend.GetDefaultOutputDevice();
    // A negative count, PortAudio's error code, runs no round and gives an empty list.
    for (PaDeviceIndex i = 0; i < backend.GetDeviceCount(); ++i)
    {
        const PaDeviceInfo* info = backend.GetDeviceInfo(i);
        // Skipped devices leave gaps: if device 0 only records, the first entry has index 1.
        if (info == nullptr || info->maxOutputChannels < 1)
            continue;
        const PaHostApiInfo* hostApi = backend.GetHostApiInfo(info->hostApi);
        devices.push_back(OutputDevice{i, info->name != nullptr ? info->name : "",
                                       hostApi != nullptr && hostApi->name != nullptr ? hostApi->name : "?",
                                       info->maxOutputChannels, i == defaultDevice});
    }
    return devices;
}

bool ChooseOutputDevice(const std::vector<OutputDevice>& devices, const std::string& wanted, OutputDevice& chosen,
                        std::string& error)
{
    std::vector<OutputDevice> fitting;
    for (const OutputDevice& device : devices)
    {
        const bool byIndex = IsIndex(wanted) && std::stoi(wanted) == device.index;
        // A whole name wins even after prefixes were gathered: "USB" picks "USB" although "USB
        // Audio" came earlier.
        if (byIndex || device.name == wanted)
        {
            chosen = device;
            return true;
        }
        if (!IsIndex(wanted) && device.name.compare(0, wanted.size(), wanted) == 0)
            fitting.push_back(device);
    }
    if (fitting.size() == 1)
    {
        chosen = fitting.front();
        return true;
    }
    if (devices.empty())
        error = "cannot play on " + platform::Quoted(wanted) + ": no output device is available at all\n";
    else if (fitting.empty())
        error = "no output device " + platform::Quoted(wanted) + "; the output devices are:\n" + DeviceLines(devices);
    else
        error = platform::Quoted(wanted) + " fits more than one output device; choose one of:\n" + DeviceLines(fitting);
    return false;
}

std::string DeviceLines(const std::vector<OutputDevice>& devices)
{
    std::string lines;
    for (const OutputDevice& device : devices)
        lines += "  " + std::to_string(device.index) + ": " + device.name + " (" + device.hostApi + ", " +
                 std::to_string(device.channels) + " output channels)" + (device.isDefault ? " [default]" : "") +
                 "\n";
    if (devices.empty())
        lines = "  (none)\n";
    return lines;
}

PaDeviceIndex FindOutputDevice(AudioBackend& backend, const std::string& name)
{
    for (const OutputDevice& device : ListOutputDevices(backend))
    {
        // Of several devices with the same name, the first listed wins.
        if (device.name == name)
            return device.index;
    }
    return paNoDevice;
}
