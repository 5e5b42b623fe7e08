#include <random>

#include "engine/platform/random_bytes.h"

namespace ve {

// The runtime's random device reads the browser's crypto.getRandomValues.
bool FillRandomBytes(uint8_t* p, size_t n) {
  static std::random_device rd;
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(rd());
  return true;
}

}  // namespace ve
