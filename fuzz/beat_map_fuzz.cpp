// Beat maps: one finite time per line, whatever the bytes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "games/beat/feel_the_beat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (float v : vellora::FTBPlay::ParseBeatMap(text))
    if (!std::isfinite(v)) std::abort();
  return 0;
}
