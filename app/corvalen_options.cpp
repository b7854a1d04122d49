/*
 * Describes corvalen's options as a table and turns the arguments into a CorvalenOptions. The
 * table's reader fills the result through the small Take functions and gathers the positional
 * arguments, and its outcome decides whether the count is looked at. The same table supplies the
 * help and version texts.
 */
#include "corvalen_options.h"

#include "command_line/count_argument.h"

namespace
{
using Action = CorvalenOptions::Action;

// The Take functions share one signature so that each fits a table row; parameters they don't use
// stay unnamed.
bool TakeRecordPath(CorvalenOptions& wanted, const std::string& path, std::string&)
{
    wanted.recordPath = path;
    return true;
}

// Which device it is, and whether it exists, is known only once the audio
// library has started (main_app.cpp).
bool TakeDevice(CorvalenOptions& wanted, const std::string& device, std::string&)
{
    wanted.device = device;
    return true;
}

bool TakeListDevices(CorvalenOptions& wanted, const std::string&, std::string&)
{
    wanted.action = Action::ListDevices;
    return true;
}

// corvalen's options, one row each: adding one is a row here, and a
// paragraph in packaging/corvalen.1.in and in README.md.
const OptionTable<CorvalenOptions>& Options()
{
    // Built on the first call and kept, so reading, help and version all work from the same rows.
    static const OptionTable<CorvalenOptions> table(
        "corvalen",
        {
            {"--record", "FILE",
             "also write what is played to FILE, a WAV file of 44100 Hz stereo 32-bit float samples, "
             "complete when the window is closed",
             TakeRecordPath},
            {"--device", "N|NAME",
             "play on output device N, or on the one whose name starts with NAME (a name may end in its host "
             "API as listed, \"Null Output (MME)\"), instead of the default output",
             TakeDevice},
            {"--list-devices", nullptr, "list the output devices and exit", TakeListDevices},
        });
    return table;
}

HelpText Help()
{
    // The limits come from the constants, and the default is the one ReadCorvalenOptions assigns,
    // so text and behaviour cannot drift apart.
    return HelpText{
        "[OPTION]... [COUNT]",
        {"Opens a window with COUNT particles rising and falling, each one a voice on the default sound output. "
         "COUNT is a whole number from " +
         std::to_string(kMinCount) + " to " + std::to_string(kMaxCount) + " (default " +
         std::to_string(kDefaultCount) + "), read like atoi: \"12abc\" means 12. Options may come before or after it."},
        {"Exit status: 0 when the window was closed (or a list or text was shown), 1 when the recording could "
         "not be written, 2 for a bad command line."}};
}
}

CorvalenOptions ReadCorvalenOptions(const std::vector<std::string>& arguments)
{
    CorvalenOptions wanted;
    std::vector<std::string> positional;
    // The error text goes straight into the result, so the UsageError case has only the action
    // left to set.
    switch (Options().Read(arguments, wanted, &positional, wanted.error))
    {
    case ReadOutcome::Help:
        wanted.action = Action::Help;
        return wanted;
    case ReadOutcome::Version:
        wanted.action = Action::Version;
        return wanted;
    case ReadOutcome::UsageError:
        wanted.action = Action::UsageError;
        return wanted;
    case ReadOutcome::Go:
        break;
    }
    // Listing devices needs no count, so it returns before one is checked and leaves count at 0.
    if (wanted.action == Action::ListDevices)
        return wanted;
    // Set first because ReadCount is skipped when there is no positional argument, and the field
    // itself starts at 0, not at the default.
    wanted.count = kDefaultCount;
    if (!positional.empty() && !ReadCount(positional.front(), wanted.count))
    {
        wanted.action = Action::UsageError;
        wanted.error = CountRangeMessage(positional.front());
    }
    return wanted;
}

std::string CorvalenUsage(TextLayout layout)
{
    return Options().Help(Help(), layout);
}

std::string CorvalenVersion()
{
    return Options().Version();
}
