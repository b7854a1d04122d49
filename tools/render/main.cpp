// corvalen-render: the particle field and its voices, offline, into a WAV
// file, a video, or both from one mix.

#include "wav/platform.h"
#include "progress_bar.h"
#include "render_options.h"
#include "field/scheduled_field.h"
#include "video/video_writer.h"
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
// uses, a field step's worth at a time; each picture of the video shows the
// field as it stands while its sample frame plays.
bool Render(const RenderOptions& options, WavFile* wav, VideoWriter* video, ProgressBar* progress, std::string& error)
{
    ScheduledField field(options.count, options.seed);
    float samples[ScheduledField::kSampleFramesPerStep * 2];
    for (unsigned long long done = 0; done < options.sampleFrames;)
    {
        if (platform::StopRequested() != 0)
            return false;
        const unsigned long frames = static_cast<unsigned long>(
            std::min<unsigned long long>(ScheduledField::kSampleFramesPerStep, options.sampleFrames - done));
        if (video != nullptr)
        {
            // These sample frames lie within one field step: the field
            // stands as this leaves it while they play.
            field.PrepareFor(done);
            while (video->NextPictureAt() < done + frames)
            {
                if (!video->AddPicture(field.Field().LiveParticles(), error))
                    return false;
            }
        }
        field.Mix(samples, frames);
        if (wav != nullptr && !wav->Write(samples, frames, error))
            return false;
        if (video != nullptr && !video->AddSamples(samples, frames, error))
            return false;
        done += frames;
        if (progress != nullptr)
            progress->Update(done);
    }
    return true;
}

// The video first: the longer to finish, and the likelier to fail.
bool CommitAll(WavFile* wav, VideoWriter* video, std::string& error)
{
    return (video == nullptr || video->Commit(error)) && (wav == nullptr || wav->Commit(error));
}
}

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments = platform::Utf8Arguments(argc, argv);
    std::vector<const char*> words;
    for (const std::string& argument : arguments)
        words.push_back(argument.c_str());
    RenderOptions options;
    std::string error;
    switch (ReadRenderOptions(static_cast<int>(words.size()), words.data(), options, error))
    {
    case OptionsOutcome::Help:
        std::fputs(RenderUsage().c_str(), stdout);
        return 0;
    case OptionsOutcome::Version:
        std::fputs(RenderVersion().c_str(), stdout);
        return 0;
    case OptionsOutcome::UsageError:
        return Complain(error, kUsageStatus);
    case OptionsOutcome::Render:
        break;
    }
    if (!options.seedGiven)
        options.seed = TimeSeed();

    platform::CatchStops();
    std::unique_ptr<WavFile> wav;
    if (!options.out.empty())
    {
        wav.reset(new WavFile(options.out));
        if (!wav->Open(options.sampleFrames, error))
            return Complain(error, kWriteStatus);
    }
    std::unique_ptr<VideoWriter> video;
    if (!options.video.empty())
    {
        video.reset(new VideoWriter(options.video, options.videoFormat, options.scale, options.fps, options.sampleFrames));
        if (!video->Open(error))
        {
            if (wav)
                wav->Abandon();
            return Complain(error, kWriteStatus);
        }
    }
    std::fprintf(stderr, "corvalen-render: seed %lu\n", static_cast<unsigned long>(options.seed));

    std::unique_ptr<ProgressBar> progress;
    if (platform::IsTerminal(stderr))
        progress.reset(new ProgressBar(stderr, options.sampleFrames, VoiceBank::kSampleRate));
    const bool rendered = Render(options, wav.get(), video.get(), progress.get(), error);
    if (rendered && progress)
        progress->Finish(options.sampleFrames);
    else if (progress)
        progress->Abandon();
    // A stop that came after the last sample still means "do not write".
    if (rendered && platform::StopRequested() == 0 && CommitAll(wav.get(), video.get(), error))
        return 0;
    if (video)
        video->Abandon();
    if (wav)
        wav->Abandon();
    if (platform::StopRequested() != 0)
        return platform::EndAsStopped(platform::StopRequested());
    return Complain(error, kWriteStatus);
}
