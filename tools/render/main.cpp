// corvalen-render: the particle field and its voices, offline, into a WAV
// file, a video, or both from one run.

#include "progress_bar.h"
#include "render_options.h"
#include "field/random_source.h"
#include "field/scheduled_field.h"
#include "loudness/loudness_meter.h"
#include "platform/console.h"
#include "platform/process.h"
#include "video/video_writer.h"
#include "wav/wav_file.h"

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
    platform::ShowError("corvalen-render: " + message);
    return status;
}

// Field steps per block of the render: many, so that with several threads
// each field step runs beside the mix before it (within one block), and few
// enough that a block of the most particles still takes well under a
// second, for a quick stop and a lively progress bar. A video takes its
// sound in smaller pieces.
unsigned long StepsPerBlock(int count, const VideoWriter* video)
{
    const unsigned long most =
        video != nullptr ? VideoWriter::kPieceFrames / ScheduledField::kSampleFramesPerStep : 100;
    return std::max(1ul, std::min(most, static_cast<unsigned long>(2000000 / count)));
}

unsigned long BlockFrames(const RenderOptions& options, const VideoWriter* video)
{
    return StepsPerBlock(options.count, video) * ScheduledField::kSampleFramesPerStep;
}

// Where the render's sound goes, with the gain it takes on the way (none,
// or the loudness plan, which keeps its own place in the sound).
class Destination
{
public:
    Destination(WavFile* wav, VideoWriter* video, const GainPlan& gain) : m_wav(wav), m_video(video), m_gain(gain) {}

    bool Write(const float* samples, unsigned long frames, std::string& error)
    {
        if (m_wav == nullptr && m_video == nullptr)
            return true;
        if (!m_gain.IsUnity())
        {
            m_levelled.assign(samples, samples + StreamFormat::kChannels * frames);
            m_gain.Apply(m_levelled.data(), frames);
            samples = m_levelled.data();
        }
        return m_wav != nullptr ? m_wav->Write(samples, frames, error) : m_video->AddSamples(samples, frames, error);
    }

private:
    WavFile* m_wav;
    VideoWriter* m_video;
    GainPlan m_gain;
    std::vector<float> m_levelled;
};

// Mixes the whole sound, a block at a time, handing each block to `take`
// (false stops the mix); the progress bar counts on from `doneBefore`.
// False when `take` or a stop request ends it early.
template <class TakeBlock>
bool MixAll(const RenderOptions& options, ScheduledField& field, unsigned long blockFrames, ProgressBar* progress,
            unsigned long long doneBefore, TakeBlock take)
{
    std::vector<float> samples(StreamFormat::kChannels * blockFrames);
    for (unsigned long long done = 0; done < options.sampleFrames;)
    {
        if (platform::StopRequested() != 0)
            return false;
        const unsigned long frames =
            static_cast<unsigned long>(std::min<unsigned long long>(blockFrames, options.sampleFrames - done));
        field.Mix(samples.data(), frames);
        if (!take(samples.data(), frames))
            return false;
        done += frames;
        if (progress != nullptr)
            progress->Update(doneBefore + done);
    }
    return true;
}

// The render makes the same sound every time: a first making that only
// measures it plans the gain that brings the files to the loudness asked
// for (LoudnessMeter says how), and the second goes into the files.
bool PlanLoudness(const RenderOptions& options, ProgressBar* progress, GainPlan& plan, std::string& error)
{
    LoudnessMeter meter(StreamFormat::kChannels, StreamFormat::kSampleRate, options.sampleFrames);
    ScheduledField field(options.count, options.seed, options.threads);
    const bool measured = MixAll(options, field, BlockFrames(options, nullptr), progress, 0,
                                 [&](const float* samples, unsigned long frames) {
                                     if (meter.Add(samples, frames))
                                         return true;
                                     error = "not enough memory to measure the loudness";
                                     return false;
                                 });
    if (measured)
        plan = meter.Plan(options.loudness);
    return measured;
}

// Every sample frame goes through the same mix the stream's callback uses
// (on several threads, the same samples), a block of field steps at a time;
// the video keeps the field of each picture's step as it runs (beside the
// mix too) and takes the block's sound after it, each file with its gain.
bool Render(const RenderOptions& options, WavFile* wav, VideoWriter* video, ProgressBar* progress, std::string& error)
{
    GainPlan plan;
    const bool levelled = options.WavLevelled() || options.VideoLevelled();
    if (levelled && !PlanLoudness(options, progress, plan, error))
        return false;
    const unsigned long long before = levelled ? options.sampleFrames : 0;

    ScheduledField field(options.count, options.seed, options.threads);
    if (video != nullptr)
        field.WatchFieldSteps(&VideoWriter::FieldStepped, video);
    Destination toWav(wav, nullptr, options.WavLevelled() ? plan : GainPlan());
    Destination toVideo(nullptr, video, options.VideoLevelled() ? plan : GainPlan());
    return MixAll(options, field, BlockFrames(options, video), progress, before,
                  [&](const float* samples, unsigned long frames) {
                      return toWav.Write(samples, frames, error) && toVideo.Write(samples, frames, error);
                  });
}

// The video first: the longer to finish, and the likelier to fail.
bool CommitAll(WavFile* wav, VideoWriter* video, std::string& error)
{
    return (video == nullptr || video->Commit(error)) && (wav == nullptr || wav->Commit(error));
}

int Run(int argc, char** argv)
{
    RenderOptions options;
    std::string error;
    switch (ReadRenderOptions(platform::Utf8Arguments(argc, argv), options, error))
    {
    case ReadOutcome::Help:
        return platform::ShowAnswer("corvalen-render", RenderUsage());
    case ReadOutcome::Version:
        return platform::ShowAnswer("corvalen-render", RenderVersion());
    case ReadOutcome::UsageError:
        return Complain(error, kUsageStatus);
    case ReadOutcome::Go:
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

    // A levelled file's sound is mixed twice: the bar counts both, and its
    // speed stays the file's seconds against the clock's.
    const int mixes = options.WavLevelled() || options.VideoLevelled() ? 2 : 1;
    std::unique_ptr<ProgressBar> progress;
    if (platform::IsTerminal(stderr))
        progress.reset(new ProgressBar(stderr, mixes * options.sampleFrames, mixes * StreamFormat::kSampleRate));
    const bool rendered = Render(options, wav.get(), video.get(), progress.get(), error);
    if (rendered && progress)
        progress->Finish(mixes * options.sampleFrames);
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
}

int main(int argc, char** argv)
{
    return platform::RunGuarded("corvalen-render", [&] { return Run(argc, argv); });
}
