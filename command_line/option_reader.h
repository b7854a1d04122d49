#ifndef CORVALEN_COMMAND_LINE_OPTION_READER_H
#define CORVALEN_COMMAND_LINE_OPTION_READER_H

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The one reader of both programs' command lines. Each program lists its
// options in one table (app/command_line.cpp, tools/render/render_options.cpp):
// a row gives an option's name, the name of its value (none for a flag),
// its line in --help and what taking it does. The reading, --help's list of
// options and every message about a mistake come from the tables, so that
// both programs read alike and say the same thing for the same mistake.
//
// The rules. Options are long: "--name", "--name value" or "--name=value",
// the name whole (no abbreviations), before, between or after the other
// arguments. "--" ends the options. --help and --version, in every table,
// answer at once, the GNU way, whatever follows them; a mistake before them
// is still a mistake. An option given twice takes its last value; no
// option takes an empty value. Any other word, "-5" and "-" included, is a
// positional argument: a program that takes them gets them in order, one
// that takes none refuses them.
//
// Why a reader of our own, in about a hundred lines, rather than a library:
// getopt_long (glibc, MinGW-w64's C library and Emscripten's musl all have
// it) takes any unambiguous abbreviation ("--rec" for "--record") with no
// way to turn that off, reads "-5" as an option where corvalen reads a
// count, keeps its state in globals that each C library resets its own
// way, and words its messages itself. CLI11 and cxxopts (Debian's
// libcli11-dev, libcxxopts-dev) report mistakes by throwing, which the web
// edition's module, built without exception catching, cannot catch; word
// them their own way; and live in /usr/include, which the MinGW cross build
// cannot put on its path without the host's C library headers. Each would
// also need bending to read "-5" as a count and to answer --help at once.

// What reading the command line asks the program to do.
enum class ReadOutcome
{
    Go,
    Help,
    Version,
    UsageError
};

// One row of a program's table. `Wanted` is what the program makes of its
// command line (CorvalenOptions, RenderOptions).
template <class Wanted>
struct Option
{
    // With its dashes: "--record".
    const char* name;
    // The value's name in --help ("FILE"); nullptr for a flag.
    const char* valueName;
    // Its line in --help: plain sentences, unwrapped (--help lays them out).
    std::string help;
    // Takes the value (empty for a flag) into `wanted`. False, with what the
    // value must be in `problem` ("must be a whole number from 0 to 9"), for
    // a value it refuses: the message is then
    // "--name must be a whole number from 0 to 9, not "VALUE"".
    bool (*take)(Wanted& wanted, const std::string& value, std::string& problem);
    // A command line must give at least one of the rows marked so: without
    // any of them it is a usage error ("--out FILE or --video FILE is
    // required"). One row so marked is simply required.
    bool oneOfRequired = false;
};

// What --help shows beside the table, for one program.
struct HelpText
{
    // After "Usage: PROGRAM ": "[OPTION]... [COUNT]".
    std::string synopsis;
    // Paragraphs before the options and after them, unwrapped.
    std::vector<std::string> before;
    std::vector<std::string> after;
};

// --help's layout: for a terminal (fixed columns, wrapped lines) or for a
// window's message box (a proportional font that wraps lines itself).
enum class TextLayout
{
    Terminal,
    MessageBox
};

// The table as the reader sees it, whatever the program's `Wanted`.
struct OptionRow
{
    const char* name;
    const char* valueName;
    const std::string* help;
    bool oneOfRequired;
};

// The reader itself: reads `arguments` (the program's name first, then its
// arguments, UTF-8) against `rows`, calling `take` for each option in order.
// `positional` receives the positional arguments; nullptr for a program
// that takes none. On UsageError, `error` holds the one line to show,
// without the program's name.
ReadOutcome ReadArguments(const std::vector<OptionRow>& rows, const std::vector<std::string>& arguments,
                          const std::function<bool(std::size_t row, const std::string& value, std::string& problem)>& take,
                          std::vector<std::string>* positional, std::string& error);

// The line for a value an option's `take` refused: "NAME PROBLEM, not
// "VALUE"", the value as Quoted shows it. Also for a value read alone (the
// web page reads corvalen-render's values one by one).
std::string RefusedValue(const std::string& name, const std::string& problem, const std::string& value);

// The whole --help text: usage line, paragraphs, the options with --help and
// --version, and where the full documentation is on this system.
std::string FormatHelp(const char* program, const HelpText& text, const std::vector<OptionRow>& rows,
                       TextLayout layout);

// --version's text: "PROGRAM VERSION\n".
std::string VersionText(const char* program);

// A program's table with what reading it needs.
template <class Wanted>
class OptionTable
{
public:
    OptionTable(const char* program, std::vector<Option<Wanted>> options)
        : m_program(program), m_options(std::move(options))
    {
        for (const Option<Wanted>& option : m_options)
            m_rows.push_back(OptionRow{option.name, option.valueName, &option.help, option.oneOfRequired});
    }
    OptionTable(const OptionTable&) = delete;
    OptionTable& operator=(const OptionTable&) = delete;

    ReadOutcome Read(const std::vector<std::string>& arguments, Wanted& wanted,
                     std::vector<std::string>* positional, std::string& error) const
    {
        return ReadArguments(
            m_rows, arguments,
            [&](std::size_t row, const std::string& value, std::string& problem) {
                return m_options[row].take(wanted, value, problem);
            },
            positional, error);
    }

    std::string Help(const HelpText& text, TextLayout layout) const
    {
        return FormatHelp(m_program, text, m_rows, layout);
    }

    std::string Version() const { return VersionText(m_program); }

private:
    const char* m_program;
    std::vector<Option<Wanted>> m_options;
    std::vector<OptionRow> m_rows;
};

#endif
