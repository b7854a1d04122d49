#include "sound/output/output_devices.h"
#include "sound/output/sound_output.h"
#include "sound/output/stream_callback.h"
#include "support/fake_audio_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// Four devices as ALSA lists them beside a sound server: an input-only one
// (never an output choice), and two names where one starts the other.
std::vector<FakeAudioBackend::Device> AlsaDevices()
{
    return {{"mic", "ALSA", 2, 0},
            {"pulse", "ALSA", 32, 32},
            {"default", "ALSA", 32, 32},
            {"default surround", "ALSA", 0, 6},
            {"null sink", "JACK Audio Connection Kit", 0, 2}};
}

// As Wine lists one sink's devices: one name under each host API.
std::vector<FakeAudioBackend::Device> WineDevices()
{
    return {{"Null Output", "MME", 0, 2},
            {"Null Output", "Windows DirectSound", 0, 2},
            {"Null Output", "Windows WASAPI", 0, 2},
            {"Null Output (MME) copy", "MME", 0, 2}};
}

std::vector<OutputDevice> Listed(const std::vector<FakeAudioBackend::Device>& devices = AlsaDevices())
{
    FakeAudioBackend audio;
    audio.SetDevices(devices, 2);
    return ListOutputDevices(audio);
}

TEST(OutputDevices, AreTheDevicesWithOutputsInTheLibrarysOrderWithTheDefaultMarked)
{
    const std::vector<OutputDevice> devices = Listed();
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(devices[0].index, 1);
    EXPECT_EQ(devices[0].name, "pulse");
    EXPECT_EQ(devices[3].hostApi, "JACK Audio Connection Kit");
    EXPECT_EQ(devices[2].channels, 6);
    EXPECT_TRUE(devices[1].isDefault);
    EXPECT_FALSE(devices[0].isDefault || devices[2].isDefault || devices[3].isDefault);
    EXPECT_EQ(DeviceLines(devices), "  1: pulse (ALSA, 32 output channels)\n"
                                    "  2: default (ALSA, 32 output channels) [default]\n"
                                    "  3: default surround (ALSA, 6 output channels)\n"
                                    "  4: null sink (JACK Audio Connection Kit, 2 output channels)\n");
}

struct ChoiceCase
{
    const char* wanted;
    // The chosen device's index, or -1 for a refusal whose text names
    // `named` and not `unnamed`.
    int index;
    const char* named;
    const char* unnamed;
};

void ExpectChoices(const std::vector<OutputDevice>& devices, const std::vector<ChoiceCase>& cases)
{
    for (const ChoiceCase& c : cases)
    {
        OutputDevice chosen{-1, "", "", 0, false};
        std::string error;
        const bool found = ChooseOutputDevice(devices, c.wanted, chosen, error);
        if (c.index >= 0)
        {
            EXPECT_TRUE(found) << c.wanted << ": " << error;
            EXPECT_EQ(chosen.index, c.index) << c.wanted;
            continue;
        }
        EXPECT_FALSE(found) << c.wanted << " chose " << chosen.name;
        EXPECT_THAT(error, HasSubstr(c.named)) << c.wanted;
        if (*c.unnamed != '\0')
        {
            EXPECT_THAT(error, Not(HasSubstr(c.unnamed))) << c.wanted;
        }
    }
}

TEST(OutputDevices, AreChosenByIndexByWholeNameOrByTheStartOfExactlyOneName)
{
    ExpectChoices(Listed(), {
                                {"1", 1, "", ""},
                                {"4", 4, "", ""},
                                {"pu", 1, "", ""},
                                {"default", 2, "", ""}, // a whole name, though it starts another
                                {"default ", 3, "", ""},
                                {"null", 4, "", ""},
                                {"d", -1, "2: default (", "pulse"}, // ambiguous: the fitting ones
                                {"0", -1, "1: pulse", "mic"},       // input only
                                {"5", -1, "4: null sink", ""},
                                {"mic", -1, "no output device \"mic\"", ""},
                                {"Pulse", -1, "1: pulse", ""},
                                {"01", 1, "", ""},
                                {"pulse (ALSA)", 1, "", ""}, // with its host API
                                {"null sink (JACK", 4, "", ""},
                                {"pulse (JACK Audio Connection Kit)", -1, "no output device", ""},
                            });
}

// One name under several host APIs: the whole name takes the first, as it
// always has; the name with its host API, as the list shows both, takes
// exactly that one, and the refusal of a start they all share says how.
TEST(OutputDevices, OneNameUnderSeveralHostApisIsToldApartByItsHostApi)
{
    ExpectChoices(Listed(WineDevices()),
                  {
                      {"Null Output", 0, "", ""},
                      {"Null Output (MME)", 0, "", ""},
                      {"Null Output (Windows DirectSound)", 1, "", ""},
                      {"Null Output (Windows WASAPI)", 2, "", ""},
                      {"Null Output (Windows W", 2, "", ""},
                      {"Null Output (MME) copy", 3, "", ""},
                      {"Null Output (MME) copy (MME)", 3, "", ""},
                      {"Null Out", -1, "fits more than one output device; choose one of:\n  0: Null Output (MME, ", ""},
                      {"Null Output (W", -1,
                       "name one with its host API, as \"Null Output (Windows DirectSound)\", or choose one of:\n"
                       "  1: Null Output (Windows DirectSound, 2 output channels)\n"
                       "  2: Null Output (Windows WASAPI, ",
                       "MME"},
                      {"Null Output (ALSA)", -1, "no output device", ""},
                  });
    const std::vector<OutputDevice> devices = Listed(WineDevices());
    EXPECT_EQ(NameWithHostApi(devices[1]), "Null Output (Windows DirectSound)");
}

// The choice as the user typed it is quoted as every message quotes what
// the user gave: short, on one line, harmless to the terminal. With no
// device at all, there is nothing to choose from, and the message says so.
TEST(OutputDevices, ARefusedChoiceIsQuotedShortAndOnOneLine)
{
    const std::string huge = std::string(100000, 'x') + "\x1b[2J\n";
    std::string error;
    OutputDevice chosen{-1, "", "", 0, false};
    ASSERT_FALSE(ChooseOutputDevice(Listed(), huge, chosen, error));
    const std::string firstLine = error.substr(0, error.find('\n'));
    EXPECT_EQ(firstLine, "no output device \"" + std::string(24, 'x') + "...\"; the output devices are:");
    ASSERT_FALSE(ChooseOutputDevice(Listed(), "a\x1b[31m", chosen, error));
    EXPECT_THAT(error, HasSubstr("\"a\\x1b[31m\""));

    ASSERT_FALSE(ChooseOutputDevice({}, "pulse", chosen, error));
    EXPECT_EQ(error, "cannot play on \"pulse\": no output device is available at all\n");
}

class NoReports : public ErrorReporter
{
public:
    void ReportError(const char* message) override { m_errors.push_back(message); }
    void ReportNote(const char*) override {}
    std::vector<std::string> m_errors;
};

// The stream goes to the device of the chosen name wherever the library
// numbers it at that start; one gone shows the library's text for an
// invalid device, as any failed open does.
TEST(OutputDevices, AChosenDeviceIsOpenedByItsNameAtEachStart)
{
    FakeAudioBackend audio;
    audio.SetDevices(AlsaDevices(), 2);
    NoReports reporter;
    VoiceBank voices(2);
    {
        SoundOutput sound(audio, reporter);
        sound.UseDevice("default surround");
        ASSERT_TRUE(sound.Start(voices));
        EXPECT_EQ(audio.Opened().device, 3);
        EXPECT_EQ(audio.Opened().outputChannels, 2);
        EXPECT_EQ(audio.Opened().sampleFormat, paFloat32);
        EXPECT_EQ(audio.Opened().sampleRate, 44100.0);
        EXPECT_EQ(audio.Opened().framesPerBuffer, 256u);
        EXPECT_DOUBLE_EQ(audio.Opened().suggestedLatency, 0.13);
        EXPECT_EQ(static_cast<const CallbackState*>(audio.Opened().userData)->voices, &voices);
        sound.Stop();
    }
    std::vector<FakeAudioBackend::Device> renumbered = AlsaDevices();
    renumbered.erase(renumbered.begin());
    audio.SetDevices(renumbered, 1);
    {
        SoundOutput sound(audio, reporter);
        sound.UseDevice("default surround");
        ASSERT_TRUE(sound.Start(voices));
        EXPECT_EQ(audio.Opened().device, 2);
        sound.Stop();
    }
    // By its name with its host API, wherever that one is numbered now.
    std::vector<FakeAudioBackend::Device> wine = WineDevices();
    std::swap(wine[0], wine[2]);
    audio.SetDevices(wine, 0);
    {
        SoundOutput sound(audio, reporter);
        sound.UseDevice("Null Output (MME)");
        ASSERT_TRUE(sound.Start(voices));
        EXPECT_EQ(audio.Opened().device, 2);
        sound.Stop();
    }
    renumbered.pop_back();
    renumbered.pop_back();
    audio.SetDevices(renumbered, 1);
    audio.ForgetCalls();
    SoundOutput sound(audio, reporter);
    sound.UseDevice("default surround");
    EXPECT_FALSE(sound.Start(voices));
    EXPECT_THAT(reporter.m_errors, ElementsAre(Pa_GetErrorText(paInvalidDevice)));
    EXPECT_THAT(audio.Calls(), ElementsAre(AudioCall::Initialize)) << "no stream opened";
}
}
