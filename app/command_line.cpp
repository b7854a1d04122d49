/*
 * Turns the argument vector into one CommandLine, which carries either an action with its settings
 * or a ready error line. ReadCommandLine walks the words once, hands each long option to
 * ReadOption, and collects everything else as positional arguments. The count is read only after
 * the walk, so options may stand on either side of it. ReadOption may consume a second word by
 * moving the caller's index.
 */
#include "command_line.h"

#include "field/count_argument.h"

#include <vector>

namespace
{
const char* const kProgram = "corvalen: ";

// Must share no name with IsFlag: ReadOption rejects a name found in neither list, and treats
// whatever is not a flag as taking a value.
bool TakesValue(const std::string& name)
{
    return name == "--record" || name == "--device";
}

bool IsFlag(const std::string& name)
{
    return name == "--help" || name == "--version" || name == "--list-devices";
}

// Builds a fresh CommandLine, so assigning the result over a half-filled one also drops any path
// or device read before the mistake.
CommandLine UsageError(const std::string& line)
{
    CommandLine wanted;
    wanted.action = CommandLine::Action::UsageError;
    wanted.error = kProgram + line;
    return wanted;
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// Reads one option, with its value from `value` or the next argument.
// False with `wanted` holding the usage error.
bool ReadOption(std::string name, const char* value, int argc, const char* const* argv, int& i,
                CommandLine& wanted)
{
    if (!TakesValue(name) && !IsFlag(name))
    {
        // Quotes the whole word as typed, so "--foo=3" is shown with its value, not just as
        // "--foo".
        wanted = UsageError("unknown option " + Quoted(argv[i]) + "; see --help");
        return false;
    }
    if (IsFlag(name))
    {
        if (value != nullptr)
        {
            wanted = UsageError(name + " takes no value; see --help");
            return false;
        }
        // The last branch stands for --list-devices only because IsFlag admits three names; a
        // fourth flag needs its own branch here.
        wanted.action = name == "--help"      ? CommandLine::Action::Help
                        : name == "--version" ? CommandLine::Action::Version
                                              : CommandLine::Action::ListDevices;
        return true;
    }
    if (value == nullptr)
    {
        if (i + 1 == argc)
        {
            wanted = UsageError(name + " needs a value; see --help");
            return false;
        }
        // Advancing the caller's index keeps the loop from reading the value again. The word is
        // taken whatever it looks like: "--device --help" asks for a device named "--help".
        value = argv[++i];
    }
    // Catches both "--record=" and a separate empty argument, since an empty path or device means
    // that the option was not given.
    if (*value == '\0')
    {
        wanted = UsageError(name + " needs a value that is not empty; see --help");
        return false;
    }
    (name == "--record" ? wanted.recordPath : wanted.device) = value;
    return true;
}
}

CommandLine ReadCommandLine(int argc, const char* const* argv)
{
    CommandLine wanted;
    // The program's name, then the positional arguments, as ReadCount takes them.
    std::vector<const char*> positional{argc > 0 ? argv[0] : "corvalen"};
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string word = argv[i];
        if (optionsEnded || word.compare(0, 2, "--") != 0)
        {
            positional.push_back(argv[i]);
            continue;
        }
        if (word == "--")
        {
            optionsEnded = true;
            continue;
        }
        const std::string::size_type equals = word.find('=');
        const std::string name = word.substr(0, equals);
        // Splits at the first "=" only: "--record=a=b" gives the name "--record" and the value
        // "a=b". The value points into argv itself, not into the temporary word.
        const char* value = equals == std::string::npos ? nullptr : argv[i] + equals + 1;
        if (!ReadOption(name, value, argc, argv, i, wanted))
            return wanted;
        // The GNU way: --help and --version answer at once, whatever follows.
        if (wanted.action == CommandLine::Action::Help || wanted.action == CommandLine::Action::Version)
            return wanted;
    }
    // Checked after the loop, so a later wrong option is still reported and a later --help still
    // wins. The count is not examined.
    if (wanted.action == CommandLine::Action::ListDevices)
        return wanted;
    if (!ReadCount(static_cast<int>(positional.size()), positional.data(), wanted.count))
    {
        wanted.action = CommandLine::Action::UsageError;
        wanted.error = CountRangeMessage(positional[1]);
    }
    return wanted;
}

std::string CorvalenUsage()
{
    // CORVALEN_MANUAL must be a string literal, because it is joined to its neighbours at compile
    // time.
    return "Usage: corvalen [OPTION]... [COUNT]\n"
           "\n"
           "Opens a window with COUNT particles rising and falling, each one a voice\n"
           "on the default sound output. COUNT is a whole number from " +
           std::to_string(kMinCount) + " to " + std::to_string(kMaxCount) + "\n(default " +
           std::to_string(kDefaultCount) +
           "), read like atoi: \"12abc\" means 12. Options may come before or\nafter it.\n"
           "\n"
           "  --record FILE     also write what is played to FILE, a WAV file of\n"
           "                    44100 Hz stereo 32-bit float samples, complete when\n"
           "                    the window is closed\n"
           "  --device N|NAME   play on output device N, or on the one whose name\n"
           "                    starts with NAME, instead of the default output\n"
           "  --list-devices    list the output devices and exit\n"
           "  --help            show this text and exit\n"
           "  --version         show the version and exit\n"
           "\n"
           "Exit status: 0 when the window was closed (or a list or text was shown),\n"
           "1 when the recording could not be written, 2 for a bad command line.\n"
           "\n"
           "Full documentation: " CORVALEN_MANUAL "\n";
}

std::string CorvalenVersion()
{
    return "corvalen " CORVALEN_VERSION "\n";
}
