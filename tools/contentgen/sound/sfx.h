// Short game sound effects (48 kHz mono), all at one loudness (a short
// K-weighted RMS) with peaks under -1 dBFS.
#pragma once

#include <string>
#include <vector>

namespace snd {

inline constexpr int kSfxRate = 48000;
const std::vector<std::string>& sfxNames();
std::vector<float> renderSfx(const std::string& name);  // throws on an unknown name

}  // namespace snd
