// Short game sound effects (48 kHz mono), peak-normalised to -1 dBFS.
#pragma once

#include <string>
#include <vector>

namespace snd {

inline constexpr int kSfxRate = 48000;
const std::vector<std::string>& sfxNames();
std::vector<float> renderSfx(const std::string& name);  // throws on an unknown name

}  // namespace snd
