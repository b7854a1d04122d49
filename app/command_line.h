#ifndef CORVALEN_APP_COMMAND_LINE_H
#define CORVALEN_APP_COMMAND_LINE_H

#include <string>

// What corvalen is asked to do. Options are long ("--name" or "--name=value",
// the value also as the next argument) and may stand before or after the
// count; after "--" every argument is positional. The first positional
// argument is the count, read as count_argument.h says; further ones are
// ignored, as they always were. Arguments starting with a single "-" (such
// as "-5") are positional: the count's reading decides about them.
struct CommandLine
{
    enum class Action
    {
        Run,
        Help,
        Version,
        ListDevices,
        UsageError
    };

    Action action = Action::Run;
    int count = 0;
    // Empty when no recording is asked for.
    std::string recordPath;
    // Empty for the default output device.
    std::string device;
    // For UsageError: the one line to show, starting with "corvalen: ".
    std::string error;
};

CommandLine ReadCommandLine(int argc, const char* const* argv);

// The texts of --help and --version.
std::string CorvalenUsage();
std::string CorvalenVersion();

#endif
