#ifndef CORVALEN_TESTS_SUPPORT_FAKE_AUDIO_BACKEND_H
#define CORVALEN_TESTS_SUPPORT_FAKE_AUDIO_BACKEND_H

#include "sound/output/audio_backend.h"
#include "sound/voice_bank.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// The audio library's lifecycle calls, as the fake records them.
enum class AudioCall
{
    Initialize,
    OpenDefaultStream,
    OpenStream,
    StartStream,
    AbortStream,
    CloseStream,
    Terminate
};

inline void PrintTo(AudioCall call, std::ostream* os)
{
    static const char* const names[] = {"Initialize", "OpenDefaultStream", "OpenStream", "StartStream",
                                        "AbortStream", "CloseStream",       "Terminate"};
    *os << names[static_cast<int>(call)];
}

// Stands in for PortAudio: records every call, fails the ones it is told to
// with a chosen error code, and answers error texts with the real library's.
// A started stream calls back from a thread of its own, a buffer about every
// millisecond. It can also behave like a library whose start call fails
// after its thread has already begun calling the stream callback, like a
// stream whose thread stops calling back while it claims to run, and like a
// call that does not return. Like the library, it calls the stream's
// finished callback once the stream's thread has ended, unless told not to.
class FakeAudioBackend : public AudioBackend
{
public:
    struct OpenRequest
    {
        int inputChannels = -1;
        int outputChannels = -1;
        PaSampleFormat sampleFormat = 0;
        double sampleRate = 0.0;
        unsigned long framesPerBuffer = 0;
        PaStreamCallback* callback = nullptr;
        void* userData = nullptr;
        // OpenStream's device and latency; paNoDevice for the default stream.
        PaDeviceIndex device = paNoDevice;
        PaTime suggestedLatency = 0.0;
        // Set after the open: the stream's finished callback.
        PaStreamFinishedCallback* ended = nullptr;
    };

    // A device as the fake lists it: a name, a host API by name, and its
    // input and output channels.
    struct Device
    {
        std::string name;
        std::string hostApi;
        int inputChannels;
        int outputChannels;
    };
    // The devices listed from now on, and the default output among them.
    void SetDevices(const std::vector<Device>& devices, PaDeviceIndex defaultOutput)
    {
        m_devices = devices;
        m_defaultOutput = defaultOutput;
        m_deviceInfos.clear();
        m_hostApiInfos.clear();
        for (const Device& device : m_devices)
        {
            PaHostApiInfo hostApi = {};
            hostApi.name = device.hostApi.c_str();
            m_hostApiInfos.push_back(hostApi);
            PaDeviceInfo info = {};
            info.name = device.name.c_str();
            info.hostApi = static_cast<PaHostApiIndex>(m_hostApiInfos.size() - 1);
            info.maxInputChannels = device.inputChannels;
            info.maxOutputChannels = device.outputChannels;
            info.defaultHighOutputLatency = 0.1 + 0.01 * static_cast<double>(m_deviceInfos.size());
            m_deviceInfos.push_back(info);
        }
    }

    ~FakeAudioBackend() override
    {
        // A thread left behind may still be inside a call.
        ReleaseHang();
        while (m_callsUnderWay.load() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        StopCallbackThread();
    }

    void FailOn(AudioCall call, PaError code)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failures[call] = code;
    }
    // The call succeeds again from now on.
    void Heal(AudioCall call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failures.erase(call);
    }
    // What a sound server that goes away does to a running stream: its
    // thread stops calling back and the stream is no longer active.
    void LoseStream()
    {
        EndCallbackThread();
        m_active = false;
    }
    // What a sound server restarted under a device can do to a running
    // stream: its thread no longer calls back, yet the stream claims to run.
    void StallStream() { StopCallbackThread(); }
    // The stalled stream's thread ends after all, as Windows' MME output's
    // does once aborted even when the abort fails: the stream no longer
    // runs, and says it has ended: what a lost stream does.
    void EndStalledStream() { LoseStream(); }
    // A library that never tells when a stream's thread has ended.
    void NeverTellStreamEnds() { m_tellEnds = false; }
    // From now on the call, once recorded, does not return until
    // ReleaseHang; with `once`, only the next such call. A hung call that is
    // released changes nothing and fails, as a call that never returned
    // would have done nothing.
    void HangOn(AudioCall call, bool once = false)
    {
        m_released = false;
        m_hangOnce = once;
        m_hangOn = static_cast<int>(call);
    }
    void ReleaseHang() { m_released = true; }
    // True if a stream was ever started while another one's callback thread
    // still ran: two threads would then tick the same oscillators.
    bool StreamsOverlapped() const { return m_overlapped; }
    int StreamsStarted() const { return m_started.load(); }
    // Waits until the call has been made `times` times in all; false on timeout.
    bool WaitForCalls(AudioCall call, int times) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (CountCalls(call) < times)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    int CountCalls(AudioCall call) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (AudioCall made : m_calls)
            n += made == call;
        return n;
    }
    void OnInitialize(std::function<void()> hook) { m_onInitialize = std::move(hook); }
    // StartStream starts a thread that keeps calling the stream callback
    // before it returns (whatever it returns).
    void RunCallbackOnStart() { m_runCallbackOnStart = true; }

    std::vector<AudioCall> Calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    void ForgetCalls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
    }
    // The last stream opened; a copy, as sound output's own thread may open
    // another meanwhile.
    OpenRequest Opened() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_open;
    }
    PaStream* StreamHandle() { return reinterpret_cast<PaStream*>(&m_streamToken); }
    std::vector<PaStream*> StreamsStoppedOrClosed() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_streamsUsed;
    }

    long BuffersMixed() const { return m_buffers.load(); }
    // Waits until the callback thread has mixed more buffers; false on timeout.
    bool WaitForMoreBuffers(long more)
    {
        const long target = BuffersMixed() + more;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (BuffersMixed() < target)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    void StopCallbackThread()
    {
        m_stopThread = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    // The stream's thread has stopped by itself while it was supposed to run.
    bool CallbackThreadRunning() const { return m_thread.joinable() && !m_stopThread; }

    PaError Initialize() override
    {
        const CallUnderWay underWay(m_callsUnderWay);
        if (m_onInitialize)
            m_onInitialize();
        return Record(AudioCall::Initialize);
    }
    PaError OpenDefaultStream(PaStream** stream, int inputChannels, int outputChannels,
                              PaSampleFormat sampleFormat, double sampleRate, unsigned long framesPerBuffer,
                              PaStreamCallback* callback, void* userData) override
    {
        const CallUnderWay underWay(m_callsUnderWay);
        SetOpened(OpenRequest{inputChannels, outputChannels, sampleFormat, sampleRate, framesPerBuffer, callback,
                              userData});
        const PaError code = Record(AudioCall::OpenDefaultStream);
        if (code == paNoError)
            *stream = StreamHandle();
        return code;
    }
    PaError OpenStream(PaStream** stream, const PaStreamParameters* output, double sampleRate,
                       unsigned long framesPerBuffer, PaStreamCallback* callback, void* userData) override
    {
        const CallUnderWay underWay(m_callsUnderWay);
        SetOpened(OpenRequest{0, output->channelCount, output->sampleFormat, sampleRate, framesPerBuffer, callback,
                              userData, output->device, output->suggestedLatency});
        const PaError code = Record(AudioCall::OpenStream);
        if (code == paNoError)
            *stream = StreamHandle();
        return code;
    }
    // Not among the recorded calls: it cannot fail before a start.
    PaError SetStreamFinishedCallback(PaStream*, PaStreamFinishedCallback* ended) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open.ended = ended;
        return paNoError;
    }
    PaError StartStream(PaStream*) override
    {
        const CallUnderWay underWay(m_callsUnderWay);
        if (m_runCallbackOnStart)
            StartCallbackThread();
        const PaError code = Record(AudioCall::StartStream);
        if (code == paNoError)
        {
            if (!m_runCallbackOnStart)
                StartCallbackThread();
            m_active = true;
            ++m_started;
        }
        return code;
    }
    PaError IsStreamActive(PaStream*) override { return m_active ? 1 : 0; }
    // Like the library, both return once the callback has stopped for good
    // (unless they fail).
    PaError AbortStream(PaStream* stream) override { return EndStream(stream, AudioCall::AbortStream); }
    PaError CloseStream(PaStream* stream) override { return EndStream(stream, AudioCall::CloseStream); }
    PaError Terminate() override
    {
        const CallUnderWay underWay(m_callsUnderWay);
        return Record(AudioCall::Terminate);
    }
    const char* ErrorText(PaError code) override { return Pa_GetErrorText(code); }
    PaDeviceIndex GetDeviceCount() override { return static_cast<PaDeviceIndex>(m_deviceInfos.size()); }
    const PaDeviceInfo* GetDeviceInfo(PaDeviceIndex device) override
    {
        return device >= 0 && device < GetDeviceCount() ? &m_deviceInfos[static_cast<size_t>(device)] : nullptr;
    }
    PaDeviceIndex GetDefaultOutputDevice() override { return m_defaultOutput; }
    const PaHostApiInfo* GetHostApiInfo(PaHostApiIndex hostApi) override
    {
        return hostApi >= 0 && static_cast<size_t>(hostApi) < m_hostApiInfos.size()
                   ? &m_hostApiInfos[static_cast<size_t>(hostApi)]
                   : nullptr;
    }

private:
    // Counts the calls under way, for the destructor.
    struct CallUnderWay
    {
        explicit CallUnderWay(std::atomic<int>& count) : m_count(count) { ++m_count; }
        ~CallUnderWay() { --m_count; }
        std::atomic<int>& m_count;
    };

    PaError EndStream(PaStream* stream, AudioCall call)
    {
        const CallUnderWay underWay(m_callsUnderWay);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_streamsUsed.push_back(stream);
        }
        bool hung = false;
        const PaError code = Record(call, &hung);
        if (hung)
            return paTimedOut;
        if (code == paNoError)
        {
            EndCallbackThread();
            m_active = false;
        }
        return code;
    }

    // The stream's thread ends; the stream's finished callback is called
    // once, after its last buffer.
    void EndCallbackThread()
    {
        StopCallbackThread();
        const OpenRequest open = Opened();
        if (open.ended != nullptr && m_tellEnds && !m_endTold)
        {
            m_endTold = true;
            open.ended(open.userData);
        }
    }

    void SetOpened(const OpenRequest& open)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = open;
    }

    PaError Record(AudioCall call, bool* hung = nullptr)
    {
        PaError code;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back(call);
            const auto failure = m_failures.find(call);
            code = failure == m_failures.end() ? paNoError : failure->second;
        }
        const bool hangs = m_hangOn.load() == static_cast<int>(call) && !m_released;
        if (hangs && m_hangOnce)
            m_hangOn = -1;
        while (hangs && !m_released)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (hung != nullptr)
            *hung = hangs;
        return code;
    }

    void StartCallbackThread()
    {
        if (m_active || CallbackThreadRunning())
            m_overlapped = true;
        StopCallbackThread();
        m_stopThread = false;
        m_endTold = false;
        m_thread = std::thread([this] { CallbackLoop(); });
    }

    // What the library's audio thread does: one buffer after another.
    void CallbackLoop()
    {
        const OpenRequest open = Opened();
        std::vector<float> buffer(StreamFormat::kChannels * open.framesPerBuffer);
        while (!m_stopThread)
        {
            open.callback(nullptr, buffer.data(), open.framesPerBuffer, nullptr, 0, open.userData);
            ++m_buffers;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    mutable std::mutex m_mutex;
    std::vector<AudioCall> m_calls;
    std::map<AudioCall, PaError> m_failures;
    std::function<void()> m_onInitialize;
    OpenRequest m_open;
    std::vector<Device> m_devices;
    std::vector<PaDeviceInfo> m_deviceInfos;
    std::vector<PaHostApiInfo> m_hostApiInfos;
    PaDeviceIndex m_defaultOutput = paNoDevice;
    int m_streamToken = 0;
    std::vector<PaStream*> m_streamsUsed;
    bool m_runCallbackOnStart = false;
    bool m_tellEnds = true;
    bool m_endTold = false;
    std::thread m_thread;
    std::atomic<bool> m_stopThread{false};
    std::atomic<long> m_buffers{0};
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_overlapped{false};
    std::atomic<int> m_started{0};
    std::atomic<int> m_hangOn{-1};
    std::atomic<bool> m_released{true};
    std::atomic<bool> m_hangOnce{false};
    std::atomic<int> m_callsUnderWay{0};
};

#endif
