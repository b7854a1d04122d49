// VideoEncoder where the build has no FFmpeg libraries (CORVALEN_VIDEO off, as in the core stage):
// corvalen-render refuses --video before it gets here.

#include "video/video_encoder.h"

#include "platform/quoted.h"

#include <utility>

struct VideoEncoder::Output
{
};

VideoEncoder::VideoEncoder(std::string name) : m_name(std::move(name))
{
}

VideoEncoder::~VideoEncoder() = default;

bool VideoEncoder::Open(VideoFormat, int, int, int, std::string& error)
{
    return Fail("this build of corvalen-render writes no videos", error);
}

bool VideoEncoder::AddPicture(const unsigned char*, std::string& error)
{
    return Fail("not open", error);
}

bool VideoEncoder::AddSamples(const float*, unsigned long, std::string& error)
{
    return Fail("not open", error);
}

bool VideoEncoder::Commit(std::string& error)
{
    return Fail("not open", error);
}

void VideoEncoder::Abandon()
{
}

bool VideoEncoder::Fail(const std::string& reason, std::string& error)
{
    error = "cannot write " + platform::Quoted(m_name, platform::kQuotedWhole) + ": " + reason;
    return false;
}
