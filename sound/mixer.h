#ifndef CORVALEN_SOUND_MIXER_H
#define CORVALEN_SOUND_MIXER_H

struct VoiceBank;

// Mixes frameCount interleaved stereo frames of every voice into output:
// each voice's square wave weighted by its amplitude, split linearly between
// left and right by its pan, the sums scaled by 1/count. Allocates nothing,
// takes no lock and makes no system call: it runs on the audio thread.
void MixVoices(VoiceBank& voices, float* output, unsigned long frameCount);

#endif
