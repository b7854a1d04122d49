#ifndef CORVALEN_SOUND_OUTPUT_SANITIZER_BUILD_H
#define CORVALEN_SOUND_OUTPUT_SANITIZER_BUILD_H

// A sanitizer build runs the audio library's work many times slower: the
// limits on how long it may take are longer there.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif

#endif
