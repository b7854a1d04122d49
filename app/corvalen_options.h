#ifndef CORVALEN_APP_CORVALEN_OPTIONS_H
#define CORVALEN_APP_CORVALEN_OPTIONS_H

#include "command_line/option_reader.h"

#include <string>
#include <vector>

// What corvalen is asked to do, read by the shared option reader
// (command_line/option_reader.h says how). The first positional argument is
// the count, read as count_argument.h says; further ones are ignored, as
// they always were.
struct CorvalenOptions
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
    // For UsageError: the one line to show, without the program's name.
    std::string error;
};

// `arguments`: the program's name, then its arguments, as UTF-8 text.
CorvalenOptions ReadCorvalenOptions(const std::vector<std::string>& arguments);

// The texts of --help, laid out for a terminal or a message box, and
// --version.
std::string CorvalenUsage(TextLayout layout = TextLayout::Terminal);
std::string CorvalenVersion();

#endif
