#include "engine/platform/random_bytes.h"

#include <unistd.h>

#include <algorithm>

namespace ve {

// getentropy gives at most 256 bytes a call.
bool FillRandomBytes(uint8_t* p, size_t n) {
  while (n > 0) {
    const size_t k = std::min<size_t>(n, 256);
    if (getentropy(p, k) != 0) return false;
    p += k;
    n -= k;
  }
  return true;
}

}  // namespace ve
