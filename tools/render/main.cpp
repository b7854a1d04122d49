// corvalen-render: the particle field and its voices, offline, into a WAV file.

#include "progress_bar.h"
#include "render_options.h"
#include "field/scheduled_field.h"
#include "wav_file.h"

#include "field/random_source.h"
#include "sound/mixer.h"

#include <algorithm>
#include <csignal>
#include <memory>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace
{
const int kUsageStatus = 2;
const int kWriteStatus = 1;

volatile std::sig_atomic_t g_stopSignal = 0;

extern "C" void RememberStop(int signalNumber)
{
    g_stopSignal = signalNumber;
}

// An interrupted render must not leave its temporary file behind, so the
// usual ways of stopping a program only ask the render loop to stop. A
// signal ignored from the start (nohup) stays ignored. A file size limit
// turns into a write error instead of killing the program.
void CatchStops()
{
    struct sigaction action = {};
    action.sa_handler = RememberStop;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
    {
        struct sigaction previous = {};
        sigaction(signalNumber, nullptr, &previous);
        if (previous.sa_handler != SIG_IGN)
            sigaction(signalNumber, &action, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

int Complain(const std::string& message, int status)
{
    std::fprintf(stderr, "corvalen-render: %s\n", message.c_str());
    return status;
}

// Every sample frame goes through the same MixVoices the stream's callback
// uses, in stretches that never cross a field frame.
bool Render(const RenderOptions& options, WavFile& file, ProgressBar* progress, std::string& error)
{
    ScheduledField field(options.count, options.seed);
    float samples[ScheduledField::kFramesPerFieldFrame * 2];
    for (unsigned long long done = 0; done < options.sampleFrames;)
    {
        if (g_stopSignal != 0)
            return false;
        const unsigned long frames = static_cast<unsigned long>(
            std::min<unsigned long long>(field.PrepareFor(done), options.sampleFrames - done));
        MixVoices(field.Voices(), samples, frames);
        if (!file.Write(samples, frames, error))
            return false;
        done += frames;
        if (progress != nullptr)
            progress->Update(done);
    }
    return true;
}

// Dies of the signal that stopped the render, as it would have without the
// clean-up, so that a shell or a script sees what happened.
int DieOf(int signalNumber)
{
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
    return 128 + signalNumber;
}
}

int main(int argc, char** argv)
{
    RenderOptions options;
    std::string error;
    switch (ReadRenderOptions(argc, argv, options, error))
    {
    case OptionsOutcome::Help:
        std::fputs(RenderUsage().c_str(), stdout);
        return 0;
    case OptionsOutcome::UsageError:
        return Complain(error, kUsageStatus);
    case OptionsOutcome::Render:
        break;
    }
    if (!options.seedGiven)
        options.seed = TimeSeed();

    CatchStops();
    WavFile file(options.out);
    if (!file.Open(error))
        return Complain(error, kWriteStatus);
    std::fprintf(stderr, "corvalen-render: seed %lu\n", static_cast<unsigned long>(options.seed));

    std::unique_ptr<ProgressBar> progress;
    if (isatty(STDERR_FILENO))
        progress.reset(new ProgressBar(stderr, options.sampleFrames, VoiceBank::kSampleRate));
    const bool rendered = Render(options, file, progress.get(), error);
    if (rendered && progress)
        progress->Finish(options.sampleFrames);
    else if (progress)
        progress->Abandon();
    if (rendered && file.Commit(error))
        return 0;
    file.Abandon();
    if (g_stopSignal != 0)
        return DieOf(g_stopSignal);
    return Complain(error, kWriteStatus);
}
