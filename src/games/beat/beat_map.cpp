// The beat map reader on its own (no scene), so it can be fuzzed alone.
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "games/beat/feel_the_beat.h"

namespace vellora {

std::vector<float> FTBPlay::ParseBeatMap(const std::string& text) {
  std::vector<float> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const char* s = line.c_str();
    char* end = nullptr;
    const float v = std::strtof(s, &end);
    // Anything after the number but spaces makes the line not a number.
    bool ok = end != s && std::isfinite(v);
    for (const char* p = end; ok && p && *p; ++p)
      if (*p != ' ' && *p != '\t') ok = false;
    out.push_back(ok ? v : 0.0f);
  }
  return out;
}

}  // namespace vellora
