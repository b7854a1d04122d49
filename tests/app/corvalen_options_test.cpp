/*
 * Runs command lines through ReadCorvalenOptions and checks the action, the values and the error
 * text that come back. A table of cases covers what is accepted and what is refused; the tests
 * after it look at the wording of the errors. Two of the loops also give mistakes to
 * ReadRenderOptions, to hold both readers to the same words. Read puts a program name before the
 * arguments, so the cases list only what a user would type after it.
 */
#include "app/corvalen_options.h"
#include "tools/render/render_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Action = CorvalenOptions::Action;

// The defaults let a case that does not end in Run give only its arguments and action; the test
// compares nothing more for those.
struct CommandLineCase
{
    std::vector<std::string> arguments;
    Action action;
    int count = 0;
    std::string recordPath = "";
    std::string device = "";
};

// GoogleTest prints a failing parameter through this operator. The quotes keep an empty argument,
// or one with spaces, visible.
std::ostream& operator<<(std::ostream& os, const CommandLineCase& c)
{
    os << "arguments";
    for (const std::string& argument : c.arguments)
        os << " \"" << argument << "\"";
    return os;
}

// Takes its list by value, so that the program name can go in front without changing the caller's.
CorvalenOptions Read(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "corvalen");
    return ReadCorvalenOptions(arguments);
}

class CommandLineReading : public testing::TestWithParam<CommandLineCase>
{
};

TEST_P(CommandLineReading, FindsTheCountAndTheOptionsInAnyOrder)
{
    const CommandLineCase c = GetParam();
    const CorvalenOptions wanted = Read(c.arguments);
    // Stops here on a wrong action, since the values below would then mean little; the error text
    // tells why a line was refused.
    ASSERT_EQ(static_cast<int>(wanted.action), static_cast<int>(c.action)) << wanted.error;
    if (c.action != Action::Run)
        return;
    EXPECT_EQ(wanted.count, c.count);
    EXPECT_EQ(wanted.recordPath, c.recordPath);
    EXPECT_EQ(wanted.device, c.device);
}

// The first positional argument is the count, read from its leading digits: "12abc" gives 12, a
// later "abc" or "0" is ignored, and none at all gives 100. A word after --record is its value
// even when it looks like an option, so "--record --device 5" records to "--device". After "--"
// everything is positional, which makes "--help" there a bad count. Order matters too: --help
// before --bogus gives help, --bogus before --help an error, while --list-devices does not keep a
// later --bogus from being refused.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineReading,
    testing::Values(
        CommandLineCase{{}, Action::Run, 100, "", ""}, CommandLineCase{{"250"}, Action::Run, 250, "", ""},
        CommandLineCase{{"12abc", "7"}, Action::Run, 12, "", ""},
        CommandLineCase{{"5", "abc", "0"}, Action::Run, 5, "", ""},
        CommandLineCase{{"abc", "250"}, Action::UsageError},
        CommandLineCase{{"--record", "a.wav", "5"}, Action::Run, 5, "a.wav", ""},
        CommandLineCase{{"5", "--record=a.wav"}, Action::Run, 5, "a.wav", ""},
        CommandLineCase{{"--record", "--device", "5"}, Action::Run, 5, "--device", ""},
        CommandLineCase{{"--device", "pulse", "--record", "b.wav"}, Action::Run, 100, "b.wav", "pulse"},
        CommandLineCase{{"--device=0"}, Action::Run, 100, "", "0"},
        CommandLineCase{{"5", "--", "--display=:77"}, Action::Run, 5, "", ""},
        CommandLineCase{{"5", "-x"}, Action::Run, 5, "", ""},
        // --help and --version answer whatever else is there.
        CommandLineCase{{"--help"}, Action::Help}, CommandLineCase{{"0", "--help", "--bogus"}, Action::Help},
        CommandLineCase{{"--version", "abc"}, Action::Version},
        CommandLineCase{{"--list-devices"}, Action::ListDevices},
        CommandLineCase{{"--list-devices", "0"}, Action::ListDevices},
        CommandLineCase{{"--bogus"}, Action::UsageError},
        CommandLineCase{{"5", "--display=:77"}, Action::UsageError},
        CommandLineCase{{"--bogus", "--help"}, Action::UsageError},
        CommandLineCase{{"--", "--help"}, Action::UsageError},
        CommandLineCase{{"-5"}, Action::UsageError}, CommandLineCase{{"--record"}, Action::UsageError},
        CommandLineCase{{"--record="}, Action::UsageError}, CommandLineCase{{"--device", ""}, Action::UsageError},
        CommandLineCase{{"--help=x"}, Action::UsageError},
        CommandLineCase{{"--list-devices", "--bogus"}, Action::UsageError}));

TEST(CommandLineReading, AnUnknownOptionIsOneLineNamingItAndHelp)
{
    const CorvalenOptions wanted = Read({"5", "--bogus=1"});
    EXPECT_THAT(wanted.error, testing::HasSubstr("\"--bogus=1\""));
    EXPECT_THAT(wanted.error, testing::HasSubstr("--help"));
    EXPECT_EQ(wanted.error.find('\n'), std::string::npos);
}

// Both programs read their command lines with one reader: the same
// mistake gets the same words from both.
TEST(CommandLineReading, TheSameMistakeGetsTheSameMessageInBothPrograms)
{
    struct Mistake
    {
        std::vector<std::string> arguments;
        const char* message;
    };
    // An abbreviation such as --reco counts as unknown, an empty value after "=" is still a value,
    // and a very long argument is quoted only by its beginning, so the message stays short.
    const Mistake mistakes[] = {
        {{"--bogus"}, "unknown option \"--bogus\"; see --help"},
        {{"--display=:77"}, "unknown option \"--display=:77\"; see --help"},
        {{"--bogus=" + std::string(100000, 'x')}, "unknown option \"--bogus=xxxxxxxxxxxxxxxx...\"; see --help"},
        {{"--reco", "a.wav"}, "unknown option \"--reco\"; see --help"},
        {{"--help=x"}, "--help takes no value; see --help"},
        {{"--version="}, "--version takes no value; see --help"},
        {{"--bogus", "--help"}, "unknown option \"--bogus\"; see --help"},
    };
    for (const Mistake& mistake : mistakes)
    {
        const CorvalenOptions wanted = Read(mistake.arguments);
        EXPECT_EQ(static_cast<int>(wanted.action), static_cast<int>(Action::UsageError)) << mistake.message;
        EXPECT_EQ(wanted.error, mistake.message);
        std::vector<std::string> arguments = mistake.arguments;
        arguments.insert(arguments.begin(), "corvalen-render");
        RenderOptions options;
        std::string error;
        EXPECT_EQ(static_cast<int>(ReadRenderOptions(arguments, options, error)),
                  static_cast<int>(ReadOutcome::UsageError));
        EXPECT_EQ(error, mistake.message);
    }
    // Options that take a value, each program its own.
    const std::pair<std::vector<std::string>, std::vector<std::string>> valueMistakes[] = {
        {{"--record"}, {"--out"}},
        {{"--device="}, {"--seed="}},
        {{"--record", ""}, {"--out", ""}},
        {{"--list-devices=1"}, {"--help=1"}},
    };
    // The option names differ, so each message is compared from its first space on. A message
    // without a space makes substr throw, which fails the test as well.
    for (const auto& pair : valueMistakes)
    {
        const std::string corvalenMessage = Read(pair.first).error;
        std::vector<std::string> arguments = pair.second;
        arguments.insert(arguments.begin(), "corvalen-render");
        RenderOptions options;
        std::string renderMessage;
        ReadRenderOptions(arguments, options, renderMessage);
        // The same words after each option's name.
        EXPECT_EQ(corvalenMessage.substr(corvalenMessage.find(' ')), renderMessage.substr(renderMessage.find(' ')))
            << corvalenMessage << " / " << renderMessage;
    }
}

TEST(CommandLineReading, ARejectedCountQuotesTheFirstPositionalArgument)
{
    // The values of --record and --device must not be mistaken for the count: "1" would be a valid
    // one, yet the error has to quote "0x".
    const CorvalenOptions wanted = Read({"--record", "a.wav", "0x", "--device", "1"});
    ASSERT_EQ(static_cast<int>(wanted.action), static_cast<int>(Action::UsageError));
    EXPECT_THAT(wanted.error, testing::HasSubstr("\"0x\""));
    EXPECT_THAT(wanted.error, testing::HasSubstr("1 to 1000000"));
}
}
