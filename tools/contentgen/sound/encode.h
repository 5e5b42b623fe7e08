// File writers: MP3 through libmp3lame (with the LAME info tag, so gapless
// decoders trim the encoder delay and padding) and 16-bit PCM WAV.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp.h"

namespace snd {

std::vector<uint8_t> encodeMp3(const Stereo& pcm, int sampleRate, int kbps);
// A loop, encoded with the codec already running at both ends: the loop's
// last samples go in before its start and its first ones after its end,
// and the info tag's delay and padding grow to cover them. A gapless decoder
// then returns exactly the loop, and its end meets its start as smoothly as
// any two samples inside it.
std::vector<uint8_t> encodeMp3Loop(const Stereo& loop, int sampleRate, int kbps);
std::vector<uint8_t> encodeWav(const std::vector<float>& mono, int sampleRate);

// Writes through a temporary file and a rename, so a killed run never leaves
// a half-written resource that looks whole.
void writeFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes);
void writeFileAtomic(const std::string& path, const std::string& text);

}  // namespace snd
