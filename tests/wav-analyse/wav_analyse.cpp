// wav-analyse FILE [LOW-HIGH ...]
//
// Prints, one "name value..." pair per line:
//   channels N / rate HZ / frames N
//   peak P          largest absolute sample over all channels
//   rms R...        root mean square of each channel
//   rms-difference  root mean square of left minus right (stereo files)
//   band LOW HIGH E energy of the channels' mean in [LOW, HIGH) Hz, as a
//                   fraction of the whole spectrum's energy
// Exits 1 when the file cannot be read.

#include <fftw3.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
struct Band
{
    double low;
    double high;
};

bool ParseBand(const char* text, Band& band)
{
    char* end;
    band.low = std::strtod(text, &end);
    if (*end != '-')
        return false;
    band.high = std::strtod(end + 1, &end);
    return *end == '\0' && band.low < band.high;
}

// Power spectrum of the channels' mean, Hann-windowed so that the energy of a
// tone stays near its own frequency.
std::vector<double> PowerSpectrum(const std::vector<float>& samples, int channels, sf_count_t frames)
{
    const double pi = std::acos(-1.0);
    double* input = fftw_alloc_real(frames);
    fftw_complex* output = fftw_alloc_complex(frames / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(frames), input, output, FFTW_ESTIMATE);
    for (sf_count_t i = 0; i < frames; ++i)
    {
        double sum = 0.0;
        for (int c = 0; c < channels; ++c)
            sum += samples[i * channels + c];
        const double window = 0.5 - 0.5 * std::cos(2.0 * pi * i / (frames - 1));
        input[i] = window * sum / channels;
    }
    fftw_execute(plan);
    std::vector<double> power(frames / 2 + 1);
    for (std::size_t k = 0; k < power.size(); ++k)
        power[k] = output[k][0] * output[k][0] + output[k][1] * output[k][1];
    fftw_destroy_plan(plan);
    fftw_free(output);
    fftw_free(input);
    return power;
}

void PrintLevels(const std::vector<float>& samples, int channels, sf_count_t frames)
{
    double peak = 0.0;
    std::vector<double> squares(channels, 0.0);
    double differenceSquares = 0.0;
    for (sf_count_t i = 0; i < frames; ++i)
    {
        for (int c = 0; c < channels; ++c)
        {
            const double sample = samples[i * channels + c];
            peak = std::fmax(peak, std::fabs(sample));
            squares[c] += sample * sample;
        }
        if (channels == 2)
        {
            const double difference = samples[i * 2] - samples[i * 2 + 1];
            differenceSquares += difference * difference;
        }
    }
    std::printf("peak %.6f\nrms", peak);
    for (double sum : squares)
        std::printf(" %.6f", std::sqrt(sum / frames));
    std::printf("\n");
    if (channels == 2)
        std::printf("rms-difference %.6f\n", std::sqrt(differenceSquares / frames));
}
}

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: wav-analyse FILE [LOW-HIGH ...]\n");
        return 2;
    }
    std::vector<Band> bands(argc - 2);
    for (int i = 2; i < argc; ++i)
    {
        if (!ParseBand(argv[i], bands[i - 2]))
        {
            std::fprintf(stderr, "wav-analyse: a band is LOW-HIGH in Hz, not \"%s\"\n", argv[i]);
            return 2;
        }
    }
    SF_INFO info = {};
    SNDFILE* file = sf_open(argv[1], SFM_READ, &info);
    if (!file)
    {
        std::fprintf(stderr, "wav-analyse: %s\n", sf_strerror(nullptr));
        return 1;
    }
    std::vector<float> samples(info.frames * info.channels);
    const sf_count_t frames = sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);

    std::printf("channels %d\nrate %d\nframes %lld\n", info.channels, info.samplerate,
                static_cast<long long>(frames));
    if (frames < 2)
        return 1;
    PrintLevels(samples, info.channels, frames);

    const std::vector<double> power = PowerSpectrum(samples, info.channels, frames);
    double total = 0.0;
    for (double p : power)
        total += p;
    const double binWidth = static_cast<double>(info.samplerate) / frames;
    for (const Band& band : bands)
    {
        double energy = 0.0;
        for (std::size_t k = 0; k < power.size(); ++k)
        {
            const double frequency = k * binWidth;
            if (frequency >= band.low && frequency < band.high)
                energy += power[k];
        }
        std::printf("band %g %g %.6f\n", band.low, band.high, total > 0.0 ? energy / total : 0.0);
    }
    return 0;
}
