#ifndef CORVALEN_TESTS_TOOLS_RENDER_RENDER_PROCESS_H
#define CORVALEN_TESTS_TOOLS_RENDER_RENDER_PROCESS_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// A folder of its own for one test, removed with everything in it.
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    // Every name in the folder, hidden ones included.
    std::vector<std::string> Entries() const;

private:
    std::string m_path;
};

// Every name in a folder, hidden ones included.
std::vector<std::string> FolderEntries(const std::string& path);

// How a run of corvalen-render ended and what it printed.
struct RenderRun
{
    bool exited = false;
    int status = -1;
    int signal = 0;
    std::string out;
    std::string err;
};

// Runs the built corvalen-render with `args` and waits for it. `inChild`
// runs in the child just before the program starts (to set limits).
RenderRun RunRender(const std::vector<std::string>& args, const std::function<void()>& inChild = {});

// Starts corvalen-render with its output going to `errFile`; WaitRender
// collects it.
pid_t StartRender(const std::vector<std::string>& args, const std::string& errFile);
RenderRun WaitRender(pid_t child, const std::string& errFile);

// Runs corvalen-render with a terminal as its standard streams; `out` holds
// everything it wrote there.
RenderRun RunRenderOnTerminal(const std::vector<std::string>& args);

// A WAV file read back: interleaved float samples and the format.
struct WavContents
{
    int rate = 0;
    int channels = 0;
    int format = 0;
    std::vector<float> samples;
};
WavContents ReadWav(const std::string& path);

std::string ReadBytes(const std::string& path);

#endif
