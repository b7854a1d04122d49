// corvalen-render: the particle field and its voices, offline, into a WAV file.

#include "wav/platform.h"
#include "progress_bar.h"
#include "render_options.h"
#include "field/scheduled_field.h"
#include "wav/wav_file.h"

#include "field/random_source.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
const int kUsageStatus = 2;
const int kWriteStatus = 1;

int Complain(const std::string& message, int status)
{
    std::fprintf(stderr, "corvalen-render: %s\n", message.c_str());
    return status;
}

// Every sample frame goes through the same MixVoices the stream's callback
// uses, a field step's worth at a time.
bool Render(const RenderOptions& options, WavFile& file, ProgressBar* progress, std::string& error)
{
    ScheduledField field(options.count, options.seed);
    float samples[ScheduledField::kSampleFramesPerStep * 2];
    for (unsigned long long done = 0; done < options.sampleFrames;)
    {
        if (platform::StopRequested() != 0)
            return false;
        const unsigned long frames = static_cast<unsigned long>(
            std::min<unsigned long long>(ScheduledField::kSampleFramesPerStep, options.sampleFrames - done));
        field.Mix(samples, frames);
        if (!file.Write(samples, frames, error))
            return false;
        done += frames;
        if (progress != nullptr)
            progress->Update(done);
    }
    return true;
}
}

namespace
{
void ShowLine(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
}

int Run(int argc, char** argv)
{
    RenderOptions options;
    std::string error;
    switch (ReadRenderOptions(platform::Utf8Arguments(argc, argv), options, error))
    {
    case ReadOutcome::Help:
        std::fputs(RenderUsage().c_str(), stdout);
        return 0;
    case ReadOutcome::Version:
        std::fputs(RenderVersion().c_str(), stdout);
        return 0;
    case ReadOutcome::UsageError:
        return Complain(error, kUsageStatus);
    case ReadOutcome::Go:
        break;
    }
    if (!options.seedGiven)
        options.seed = TimeSeed();

    platform::CatchStops();
    WavFile file(options.out);
    if (!file.Open(options.sampleFrames, error))
        return Complain(error, kWriteStatus);
    std::fprintf(stderr, "corvalen-render: seed %lu\n", static_cast<unsigned long>(options.seed));

    std::unique_ptr<ProgressBar> progress;
    if (platform::IsTerminal(stderr))
        progress.reset(new ProgressBar(stderr, options.sampleFrames, VoiceBank::kSampleRate));
    const bool rendered = Render(options, file, progress.get(), error);
    if (rendered && progress)
        progress->Finish(options.sampleFrames);
    else if (progress)
        progress->Abandon();
    // A stop that came after the last sample still means "do not write".
    if (rendered && platform::StopRequested() == 0 && file.Commit(error))
        return 0;
    file.Abandon();
    if (platform::StopRequested() != 0)
        return platform::EndAsStopped(platform::StopRequested());
    return Complain(error, kWriteStatus);
}
}

int main(int argc, char** argv)
{
    return platform::RunGuarded("corvalen-render", [&] { return Run(argc, argv); }, ShowLine);
}
