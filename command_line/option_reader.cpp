/*
 * Works from one table of option rows in two directions: reading a command line and writing the
 * help text about it. ReadArguments walks the words once, looks each option up in the rows and
 * hands its value to the caller's `take`, which may refuse it; the outcome tells the caller to go
 * on, show help or version, or report the one line in `error`. FormatHelp spells the same rows in
 * one of two layouts, with --help and --version appended. Nothing here prints: every text goes
 * back as a string.
 */
#include "option_reader.h"

#include "platform/quoted.h"

#include <algorithm>

namespace
{
// Every line of --help on a terminal is shorter than this.
const std::size_t kTerminalWidth = 80;
const std::size_t kOptionIndent = 2;
// Between an option's name (with its value) and its line.
const std::size_t kOptionGap = 3;

// Strings with static lifetime, because an OptionRow only points to its help text.
const std::string kHelpLine = "show this text and exit";
const std::string kVersionLine = "show the version and exit";

// The index of the row with this name, or rows.size() when there is none; callers must test for
// that before indexing.
std::size_t FindRow(const std::vector<OptionRow>& rows, const std::string& name)
{
    for (std::size_t row = 0; row < rows.size(); ++row)
    {
        if (name == rows[row].name)
            return row;
    }
    return rows.size();
}

std::string SeeHelp(const std::string& mistake)
{
    return mistake + "; see --help";
}

// --help and --version, which every program has, after the program's own.
std::vector<OptionRow> WithHelpAndVersion(std::vector<OptionRow> rows)
{
    rows.push_back(OptionRow{"--help", nullptr, &kHelpLine, false});
    rows.push_back(OptionRow{"--version", nullptr, &kVersionLine, false});
    return rows;
}

std::string Spelled(const OptionRow& row)
{
    return std::string(row.name) + (row.valueName != nullptr ? std::string(" ") + row.valueName : "");
}

// `text`'s words in lines shorter than kTerminalWidth, the first one after
// `first`, the others after `indent` blanks.
std::string Wrapped(const std::string& first, std::size_t indent, const std::string& text)
{
    std::string lines;
    std::string line = first;
    bool lineHasWords = false;
    std::size_t start = 0;
    while (start < text.size())
    {
        // The last word has no blank after it: npos is cut to the text's size, and `start` then
        // passes the end and stops the loop.
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty())
            continue;
        // The two sizes and the blank between them must stay below 80, so a line has at most 79
        // characters. A word too long for any line is not split: it stands alone and runs over.
        if (lineHasWords && line.size() + 1 + word.size() >= kTerminalWidth)
        {
            lines += line + "\n";
            line = std::string(indent, ' ');
            lineHasWords = false;
        }
        line += (lineHasWords ? " " : "") + word;
        lineHasWords = true;
    }
    return lines + line + "\n";
}

std::string TerminalOptions(const std::vector<OptionRow>& rows)
{
    std::size_t widest = 0;
    for (const OptionRow& row : rows)
        widest = std::max(widest, Spelled(row).size());
    // With a widest spelling of 12 characters the help texts begin after 2 + 12 + 3 = 17. The
    // widest row is measured too, so the resize below only ever pads.
    const std::size_t column = kOptionIndent + widest + kOptionGap;
    std::string lines;
    for (const OptionRow& row : rows)
    {
        std::string start = std::string(kOptionIndent, ' ') + Spelled(row);
        start.resize(column, ' ');
        lines += Wrapped(start, column, *row.help);
    }
    return lines;
}

// A message box lays out its own lines in a proportional font, where
// columns of blanks do not line up: an option a line, the box wraps it.
std::string BoxOptions(const std::vector<OptionRow>& rows)
{
    std::string lines;
    for (const OptionRow& row : rows)
        lines += Spelled(row) + ": " + *row.help + "\n";
    return lines;
}

std::string Paragraphs(const std::vector<std::string>& paragraphs, TextLayout layout)
{
    std::string text;
    for (const std::string& paragraph : paragraphs)
        text += (layout == TextLayout::Terminal ? Wrapped("", 0, paragraph) : paragraph + "\n") + "\n";
    return text;
}

// Where the full documentation is on this system: "man PROGRAM", or where
// there are no manual pages, the README installed beside the programs.
std::string Manual(const char* program)
{
    std::string manual = CORVALEN_MANUAL;
    const std::string placeholder = "PROGRAM";
    const std::size_t at = manual.find(placeholder);
    if (at != std::string::npos)
        manual.replace(at, placeholder.size(), program);
    return manual;
}
}

ReadOutcome ReadArguments(const std::vector<OptionRow>& rows, const std::vector<std::string>& arguments,
                          const std::function<bool(std::size_t row, const std::string& value, std::string& problem)>& take,
                          std::vector<std::string>* positional, std::string& error)
{
    error.clear();
    std::vector<bool> given(rows.size(), false);
    bool optionsEnded = false;
    // Starts at 1 because the first argument is the program's own name.
    for (std::size_t i = 1; i < arguments.size(); ++i)
    {
        const std::string& word = arguments[i];
        if (optionsEnded || word.compare(0, 2, "--") != 0)
        {
            // A caller that takes positional arguments gets words with a single dash too, so "-5"
            // reaches it as text; with a null `positional` such a word is refused.
            if (positional != nullptr)
            {
                positional->push_back(word);
                continue;
            }
            const bool looksLikeAnOption = !optionsEnded && word.compare(0, 1, "-") == 0;
            error = SeeHelp((looksLikeAnOption ? "unknown option " : "unexpected argument ") + platform::Quoted(word));
            return ReadOutcome::UsageError;
        }
        if (word == "--")
        {
            optionsEnded = true;
            continue;
        }
        const std::size_t equals = word.find('=');
        const bool valueAttached = equals != std::string::npos;
        // Only the first '=' splits: "--name=a=b" gives the value "a=b". Without one, substr up to
        // npos is the whole word.
        const std::string name = word.substr(0, equals);
        std::string value = valueAttached ? word.substr(equals + 1) : std::string();
        const std::size_t row = FindRow(rows, name);
        const bool isHelpOrVersion = name == "--help" || name == "--version";
        if (row == rows.size() && !isHelpOrVersion)
        {
            error = SeeHelp("unknown option " + platform::Quoted(word));
            return ReadOutcome::UsageError;
        }
        // --help and --version have no row of their own here, so they must be tested first: `row`
        // may be rows.size().
        const bool isFlag = isHelpOrVersion || rows[row].valueName == nullptr;
        if (isFlag && valueAttached)
        {
            error = SeeHelp(name + " takes no value");
            return ReadOutcome::UsageError;
        }
        // Returns at once: later words are not looked at and no required option is asked for, but
        // options before it have already gone through `take`.
        if (isHelpOrVersion)
            return name == "--help" ? ReadOutcome::Help : ReadOutcome::Version;
        if (!isFlag && !valueAttached)
        {
            if (i + 1 == arguments.size())
            {
                error = SeeHelp(name + " needs a value");
                return ReadOutcome::UsageError;
            }
            // The next word is the value whatever it looks like, even "--help"; advancing `i`
            // keeps it from being read again as an option.
            value = arguments[++i];
        }
        // Catches both "--name=" and an empty word after the name.
        if (!isFlag && value.empty())
        {
            error = SeeHelp(name + " needs a value that is not empty");
            return ReadOutcome::UsageError;
        }
        std::string problem;
        if (!take(row, value, problem))
        {
            error = RefusedValue(name, problem, value);
            return ReadOutcome::UsageError;
        }
        given[row] = true;
    }
    // One of the required options, or the only one, must be given.
    std::string required;
    for (std::size_t row = 0; row < rows.size(); ++row)
    {
        if (!rows[row].oneOfRequired)
            continue;
        if (given[row])
            return ReadOutcome::Go;
        // Reached only while no required option has been found, so the names gather into "--a X or
        // --b Y" for the error.
        required += (required.empty() ? "" : " or ") + Spelled(rows[row]);
    }
    if (required.empty())
        return ReadOutcome::Go;
    error = SeeHelp(required + " is required");
    return ReadOutcome::UsageError;
}

std::string FormatHelp(const char* program, const HelpText& text, const std::vector<OptionRow>& rows,
                       TextLayout layout)
{
    const std::vector<OptionRow> all = WithHelpAndVersion(rows);
    return std::string("Usage: ") + program + " " + text.synopsis + "\n\n" + Paragraphs(text.before, layout) +
           (layout == TextLayout::Terminal ? TerminalOptions(all) : BoxOptions(all)) + "\n" +
           Paragraphs(text.after, layout) + "Full documentation: " + Manual(program) + "\n";
}

// `problem` has to read on from the option's name, as in "must be a whole number"; the refused
// value follows it, quoted.
std::string RefusedValue(const std::string& name, const std::string& problem, const std::string& value)
{
    return name + " " + problem + ", not " + platform::Quoted(value);
}

std::string VersionText(const char* program)
{
    // CORVALEN_VERSION must be a string literal, as it is joined to its neighbours at compile
    // time.
    return std::string(program) + " " CORVALEN_VERSION "\n";
}
