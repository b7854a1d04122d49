/*
 * Checks an option table from both ends: reading a command line into a struct, and printing the
 * help and version texts. One small table, with an option for each kind of behaviour, serves all
 * the tests. Read hands each option's value to that row's Take function, which stores it in Wanted
 * or refuses it with a reason; the outcome then says whether to go on, show help or version, or
 * report a usage error. The reading cases compare one string per command line, while the help
 * tests split the text into lines and look at their layout.
 */
#include "command_line/option_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Filled by the Take functions below. Everything starts empty or false, so an option that was not
// given shows as an empty place in Summary.
struct Wanted
{
    std::string record;
    std::string level;
    bool flag = false;
    std::string out;
};

bool TakeRecord(Wanted& wanted, const std::string& value, std::string&)
{
    wanted.record = value;
    return true;
}

// On refusal the level stays as it was and problem gets only the middle of the message. Read puts
// the option's name before it and the quoted value after it: for "0" the user sees --level must be
// a digit from 1 to 9, not "0".
bool TakeLevel(Wanted& wanted, const std::string& value, std::string& problem)
{
    if (value.size() == 1 && value[0] >= '1' && value[0] <= '9')
    {
        wanted.level = value;
        return true;
    }
    problem = "must be a digit from 1 to 9";
    return false;
}

// The value is ignored because the option takes none; Read refuses --flag=1 as a usage error.
bool TakeFlag(Wanted& wanted, const std::string&, std::string&)
{
    wanted.flag = true;
    return true;
}

bool TakeOut(Wanted& wanted, const std::string& value, std::string&)
{
    wanted.out = value;
    return true;
}

const OptionTable<Wanted>& Table()
{
    // A row holds the option, the name of its value in the help (nullptr when it takes none), the
    // description and the function that stores it. The final true on --out makes it required,
    // which is why every case that ends in Go passes --out. As a static local the table is built
    // once, on the first call.
    static const OptionTable<Wanted> table(
        "prog", {
                    {"--record", "FILE", "also write what is played to FILE, a file that appears only once it is "
                                         "complete, whatever happens to the program meanwhile",
                     TakeRecord},
                    {"--level", "N", "how loud", TakeLevel},
                    {"--flag", nullptr, "a flag", TakeFlag},
                    {"--out", "FILE", "where to write", TakeOut, true},
                });
    return table;
}

const bool kPositional = true;
const bool kNoPositional = false;

// One command line without the program's name, whether words that are not options are allowed, and
// what must come of it.
struct ReadCase
{
    std::vector<std::string> arguments;
    bool takesPositional;
    ReadOutcome outcome;
    // For UsageError, the message; otherwise "record|level|flag|out|positional,..."
    std::string result;
};

// Quotes each argument by itself, so a failing case shows where one ends and the next begins, and
// empty ones too.
std::ostream& operator<<(std::ostream& os, const ReadCase& c)
{
    for (const std::string& argument : c.arguments)
        os << " \"" << argument << "\"";
    return os;
}

// Folds the whole result into one string, so a case also proves that nothing else was set. With
// record "a" and out "o" alone it gives "a|||o|"; each positional word adds itself and a comma
// after the last bar.
std::string Summary(const Wanted& wanted, const std::vector<std::string>& positional)
{
    std::string summary = wanted.record + "|" + wanted.level + "|" + (wanted.flag ? "flag" : "") + "|" + wanted.out + "|";
    for (const std::string& word : positional)
        summary += word + ",";
    return summary;
}

class OptionReading : public testing::TestWithParam<ReadCase>
{
};

TEST_P(OptionReading, FollowsTheRulesAndNamesTheMistake)
{
    const ReadCase c = GetParam();
    // The program's name comes first, as in argv, and is not read as an argument.
    std::vector<std::string> arguments{"prog"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    Wanted wanted;
    std::vector<std::string> positional;
    std::string error;
    // A null pointer instead of a vector tells Read that positional words are not allowed; a stray
    // one is then a usage error.
    const ReadOutcome outcome = Table().Read(arguments, wanted, c.takesPositional ? &positional : nullptr, error);
    // Stops the test on a wrong outcome, since that decides what result means. The casts let gtest
    // print both sides as numbers, with the error text beside them.
    ASSERT_EQ(static_cast<int>(outcome), static_cast<int>(c.outcome)) << error;
    if (outcome == ReadOutcome::UsageError)
    {
        EXPECT_EQ(error, c.result);
    }
    else if (outcome == ReadOutcome::Go)
    {
        // Help and Version reach neither comparison: for them the outcome alone is checked, and
        // their result is empty.
        EXPECT_EQ(Summary(wanted, positional), c.result);
    }
}

// Far longer than what a message quotes. The limit covers the whole argument quoted, so --bogus=
// takes 8 of its 24 bytes and leaves room for 16 sevens.
const std::string kLong(5000, '7');

// Some rules the cases fix: a value is split off at the first = only, so --record=a=b stores
// "a=b"; an option that needs a value takes the next word even if it looks like an option; the
// last of two --level wins; after -- every word is positional. A word with one dash, such as -5,
// is positional where those are allowed and an unknown option where they are not.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionReading,
    testing::Values(
        ReadCase{{"--record", "a", "--out", "o"}, kNoPositional, ReadOutcome::Go, "a|||o|"},
        ReadCase{{"--record=a=b", "--out=o", "--flag"}, kNoPositional, ReadOutcome::Go, "a=b||flag|o|"},
        ReadCase{{"p1", "--out", "o", "p2"}, kPositional, ReadOutcome::Go, "|||o|p1,p2,"},
        ReadCase{{"--out", "o", "--", "--record", "-x"}, kPositional, ReadOutcome::Go, "|||o|--record,-x,"},
        ReadCase{{"-5", "-", "--out", "o"}, kPositional, ReadOutcome::Go, "|||o|-5,-,"},
        ReadCase{{"--out", "o", "--record", "--flag"}, kNoPositional, ReadOutcome::Go, "--flag|||o|"},
        ReadCase{{"--out", "o", "--level", "3", "--level=4"}, kNoPositional, ReadOutcome::Go, "|4||o|"},
        // --help and --version answer at once, whatever follows and without
        // the required option; a mistake before them is still one.
        ReadCase{{"--help", "--bogus"}, kNoPositional, ReadOutcome::Help, ""},
        ReadCase{{"--level", "3", "--version", "--level", "x"}, kNoPositional, ReadOutcome::Version, ""},
        ReadCase{{"--bogus", "--help"}, kNoPositional, ReadOutcome::UsageError,
                 "unknown option \"--bogus\"; see --help"},
        ReadCase{{"--level", "0", "--help"}, kNoPositional, ReadOutcome::UsageError,
                 "--level must be a digit from 1 to 9, not \"0\""},
        ReadCase{{"--", "--help"}, kPositional, ReadOutcome::UsageError, "--out FILE is required; see --help"},
        // The mistakes, each with its one message.
        ReadCase{{"--help=x"}, kNoPositional, ReadOutcome::UsageError, "--help takes no value; see --help"},
        ReadCase{{"--version="}, kNoPositional, ReadOutcome::UsageError, "--version takes no value; see --help"},
        ReadCase{{"--flag=1"}, kNoPositional, ReadOutcome::UsageError, "--flag takes no value; see --help"},
        ReadCase{{"--rec", "a"}, kNoPositional, ReadOutcome::UsageError, "unknown option \"--rec\"; see --help"},
        ReadCase{{"--=x"}, kPositional, ReadOutcome::UsageError, "unknown option \"--=x\"; see --help"},
        ReadCase{{"--out", "o", "--record"}, kNoPositional, ReadOutcome::UsageError,
                 "--record needs a value; see --help"},
        ReadCase{{"--record=", "--out", "o"}, kNoPositional, ReadOutcome::UsageError,
                 "--record needs a value that is not empty; see --help"},
        ReadCase{{"--out", ""}, kNoPositional, ReadOutcome::UsageError,
                 "--out needs a value that is not empty; see --help"},
        ReadCase{{"--level", "x\ny"}, kNoPositional, ReadOutcome::UsageError,
                 "--level must be a digit from 1 to 9, not \"x\\ny\""},
        ReadCase{{"--level=" + kLong}, kNoPositional, ReadOutcome::UsageError,
                 "--level must be a digit from 1 to 9, not \"777777777777777777777777...\""},
        ReadCase{{"--bogus=" + kLong}, kPositional, ReadOutcome::UsageError,
                 "unknown option \"--bogus=7777777777777777...\"; see --help"},
        ReadCase{{"--out", "o", "extra"}, kNoPositional, ReadOutcome::UsageError,
                 "unexpected argument \"extra\"; see --help"},
        ReadCase{{"-c", "5", "--out", "o"}, kNoPositional, ReadOutcome::UsageError,
                 "unknown option \"-c\"; see --help"},
        ReadCase{{"--out", "o", "--", "-c"}, kNoPositional, ReadOutcome::UsageError,
                 "unexpected argument \"-c\"; see --help"},
        ReadCase{{"--record", "a"}, kNoPositional, ReadOutcome::UsageError, "--out FILE is required; see --help"}));

// A newline at the end of the text adds no empty last line, while blank lines inside it are kept
// as empty strings.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// On a terminal: every option, --help and --version included, in one
// column of names and one of lines, wrapped under the column, nothing as
// wide as the terminal.
TEST(OptionHelp, OnATerminalTheOptionsStandInColumns)
{
    const HelpText text{"[OPTION]... [THING]", {"What it does, in a sentence long enough to be wrapped at least once "
                                               "on a terminal of eighty columns."},
                        {"Exit status: 0."}};
    const std::vector<std::string> lines = Lines(Table().Help(text, TextLayout::Terminal));
    // The next check calls front(), which is undefined on an empty vector.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Usage: prog [OPTION]... [THING]");
    EXPECT_THAT(lines, testing::Contains(testing::StartsWith("Full documentation: ")));
    for (const std::string& line : lines)
        EXPECT_LT(line.size(), 80u) << line;
    // The column of names is 18 characters wide: two blanks, the longest entry "--record FILE"
    // with 13, and three blanks. Shorter entries are padded to the same width.
    const std::string column = "  --record FILE   ";
    // The 59 characters of this piece end at 77; " once" would reach 82, past the 79 a line may
    // have.
    EXPECT_THAT(lines, testing::Contains(column + "also write what is played to FILE, a file that appears only"));
    // Ends at 70, and " meanwhile" would make exactly 80, one too many, so that word gets a line
    // of its own.
    EXPECT_THAT(lines, testing::Contains(std::string(column.size(), ' ') + "once it is complete, whatever happens "
                                                                             "to the program"));
    EXPECT_THAT(lines, testing::Contains(std::string(column.size(), ' ') + "meanwhile"));
    // Prefixes are enough here, as only the padding after each name is in question.
    for (const char* option : {"  --level N       how loud", "  --flag          a flag", "  --out FILE      where",
                               "  --help          show this text and exit",
                               "  --version       show the version and exit"})
        EXPECT_THAT(lines, testing::Contains(testing::StartsWith(option)));
}

// In a message box, whose font is proportional and which wraps by itself:
// no columns of blanks, an option a line, a paragraph a line.
TEST(OptionHelp, InAMessageBoxEachOptionIsOneLine)
{
    const HelpText text{"[OPTION]...", {"What it does, in a sentence long enough to be wrapped at least once "
                                       "on a terminal of eighty columns."},
                        {"Exit status: 0."}};
    const std::vector<std::string> lines = Lines(Table().Help(text, TextLayout::MessageBox));
    // The same description that takes three lines on a terminal must come out unbroken, after a
    // colon instead of padding.
    EXPECT_THAT(lines, testing::Contains("--record FILE: also write what is played to FILE, a file that appears "
                                         "only once it is complete, whatever happens to the program meanwhile"));
    EXPECT_THAT(lines, testing::Contains("--help: show this text and exit"));
    EXPECT_THAT(lines, testing::Contains(testing::StartsWith("What it does,")));
    // compare also works on the empty lines between paragraphs, where looking at the first
    // character would not be allowed.
    for (const std::string& line : lines)
        EXPECT_NE(line.compare(0, 1, " "), 0) << "a column of blanks: " << line;
}

TEST(OptionHelp, VersionNamesTheProgramAndTheProjectsVersion)
{
    const std::string version = Table().Version();
    EXPECT_THAT(version, testing::StartsWith("prog "));
    EXPECT_THAT(version, testing::EndsWith("\n"));
    // "prog" has no dot, so the two dots come from a version of three parts, like 1.2.3. The
    // number itself is not fixed, so a new version does not break the test.
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << version;
}
}
