/*
 * Lists the output devices PortAudio offers and finds one by index or name. ListOutputDevices
 * takes the snapshot that ChooseOutputDevice searches for what was asked for, loosely enough to
 * accept the start of a name; a failure yields a message built with DeviceLines. FindOutputDevice
 * takes a snapshot of its own and accepts whole names only. The backend must be initialized while
 * devices are listed or found.
 */
#include "output_devices.h"

#include "platform/quoted.h"

#include <cctype>

namespace
{
bool IsIndex(const std::string& text)
{
    // Nine digits at most keep the value below the range of a 32-bit int, so std::stoi cannot
    // overflow on it.
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text)
    {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}
}

std::vector<OutputDevice> ListOutputDevices(AudioBackend& backend)
{
    std::vector<OutputDevice> devices;
    // With no default device this is paNoDevice, which is negative and so marks no entry as
    // default.
    const PaDeviceIndex defaultDevice = backend.GetDefaultOutputDevice();
    for (PaDeviceIndex i = 0; i < backend.GetDeviceCount(); ++i)
    {
        const PaDeviceInfo* info = backend.GetDeviceInfo(i);
        // Devices that only record are skipped, but the others keep PortAudio's own index, so the
        // listed indexes can have gaps.
        if (info == nullptr || info->maxOutputChannels < 1)
            continue;
        const PaHostApiInfo* hostApi = backend.GetHostApiInfo(info->hostApi);
        devices.push_back(OutputDevice{i, info->name != nullptr ? info->name : "",
                                       hostApi != nullptr && hostApi->name != nullptr ? hostApi->name : "?",
                                       info->maxOutputChannels, i == defaultDevice});
    }
    return devices;
}

std::string NameWithHostApi(const OutputDevice& device)
{
    return device.name + " (" + device.hostApi + ")";
}

namespace
{
bool StartsWith(const std::string& text, const std::string& start)
{
    // A text shorter than `start` compares unequal, so it needs no length check.
    return text.compare(0, start.size(), start) == 0;
}

// Whether the fitting devices are one name under several host APIs.
bool OneName(const std::vector<OutputDevice>& fitting)
{
    for (const OutputDevice& device : fitting)
    {
        if (device.name != fitting.front().name)
            return false;
    }
    return true;
}
}

bool ChooseOutputDevice(const std::vector<OutputDevice>& devices, const std::string& wanted, OutputDevice& chosen,
                        std::string& error)
{
    // Whole names first; then the start of a name, and only where no name
    // starts so, the start of a name with its host API.
    std::vector<OutputDevice> byName;
    std::vector<OutputDevice> byNameWithHostApi;
    for (const OutputDevice& device : devices)
    {
        // IsIndex comes first because std::stoi throws on text that is not a number.
        const bool byIndex = IsIndex(wanted) && std::stoi(wanted) == device.index;
        if (byIndex || device.name == wanted || NameWithHostApi(device) == wanted)
        {
            // A whole match ends the search at once, so of several devices with the same name the
            // first listed wins.
            chosen = device;
            return true;
        }
        // A number that is no listed index must not fall back to the start of a name: "1" would
        // otherwise choose a device called "10 Band".
        if (IsIndex(wanted))
            continue;
        if (StartsWith(device.name, wanted))
            byName.push_back(device);
        else if (StartsWith(NameWithHostApi(device), wanted))
            byNameWithHostApi.push_back(device);
    }
    const std::vector<OutputDevice>& fitting = byName.empty() ? byNameWithHostApi : byName;
    // The start of a name is enough only if it fits a single device; otherwise `chosen` stays
    // untouched and `error` is filled.
    if (fitting.size() == 1)
    {
        chosen = fitting.front();
        return true;
    }
    // Tested first, since without devices nothing fits either and the next message would introduce
    // an empty list.
    if (devices.empty())
        error = "cannot play on " + platform::Quoted(wanted) + ": no output device is available at all\n";
    else if (fitting.empty())
        error = "no output device " + platform::Quoted(wanted) + "; the output devices are:\n" + DeviceLines(devices);
    else if (OneName(fitting))
        error = platform::Quoted(wanted) + " fits more than one output device; name one with its host API, as " +
                platform::Quoted(NameWithHostApi(fitting.front()), platform::kQuotedWhole) + ", or choose one of:\n" +
                DeviceLines(fitting);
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

// An index holds only until PortAudio is terminated, so the name is looked up in a fresh list. A
// bare name shared by several host APIs gives the lowest index; no match gives paNoDevice.
PaDeviceIndex FindOutputDevice(AudioBackend& backend, const std::string& name)
{
    for (const OutputDevice& device : ListOutputDevices(backend))
    {
        if (device.name == name || NameWithHostApi(device) == name)
            return device.index;
    }
    return paNoDevice;
}
