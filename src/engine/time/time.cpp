#include "engine/time/time.h"

#include <chrono>

namespace ve {

double HostSeconds() {
  // Counted from the first call so the double keeps sub-microsecond steps.
  using clock = std::chrono::steady_clock;
  static const clock::time_point origin = clock::now();
  return std::chrono::duration<double>(clock::now() - origin).count();
}

}  // namespace ve
