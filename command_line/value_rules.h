#ifndef CORVALEN_COMMAND_LINE_VALUE_RULES_H
#define CORVALEN_COMMAND_LINE_VALUE_RULES_H

#include <cstdint>
#include <string>

// The values corvalen-render takes and the web page reads by the same rules
// and in the same words: the count, the seed and the length, read strictly
// (every value whole, or a plain decimal, and in range: "12abc" is refused
// here, unlike corvalen's own count argument), and the video's pictures.
// Each reader returns true with its value set, or false with `problem`
// saying what the value must be, in the words that follow the value's name
// ("must be a whole number from 1 to 1000000"), for RefusedValue
// (option_reader.h).

// The length in seconds by default, and at most: three hours, the longest
// render whose samples still fit a WAV file's 4 GiB data chunk with room
// to spare.
const int kDefaultSeconds = 10;
const int kMaxSeconds = 3 * 60 * 60;

// A video's pictures a second, and each pixel of the window's picture as
// N x N pixels in it: by default, and at most.
const int kDefaultVideoFps = 50;
const int kMaxVideoFps = 100;
const int kDefaultVideoScale = 2;
const int kMaxVideoScale = 8;

// The integrated loudness, LUFS, of the videos for sharing by default (the
// loudness video sites and chat apps play at), and the range a loudness
// asked for must be in.
const double kDefaultLoudness = -16.0;
const int kMinLoudness = -40;
const int kMaxLoudness = -10;

// A whole number from `least` to `most`, digits only.
bool ReadWholeNumber(const std::string& text, int least, int most, int& value, std::string& problem);

// The count, kMinCount to kMaxCount (count_argument.h).
bool ReadStrictCount(const std::string& text, int& count, std::string& problem);

// The seed, 0 to 4294967295.
bool ReadSeed(const std::string& text, std::uint32_t& seed, std::string& problem);

// The length: the sample frames at `sampleRate` in `text` seconds, at
// least one, as ReadSeconds reads them.
bool ReadLength(const std::string& text, int sampleRate, unsigned long long& sampleFrames, std::string& problem);

// A loudness in LUFS, a decimal number ("-16", "-14.5") from kMinLoudness
// to kMaxLoudness; or "off", which sets `off` instead.
bool ReadLoudness(const std::string& text, bool& off, double& lufs, std::string& problem);

// The sample frames at `sampleRate` in `seconds` seconds, rounded down
// exactly as the decimal text says (no binary rounding of 0.1 and the
// like). False when the text is not a plain decimal number above 0 and at
// most kMaxSeconds.
bool ReadSeconds(const char* seconds, int sampleRate, unsigned long long& sampleFrames);

#endif
