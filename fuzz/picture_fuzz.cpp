// Picture decoding under the pixel budget: any bytes give a picture within
// the budget or a refusal, and never more memory than the budget allows.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "engine/platform/services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ve::PictureBudget budget{1024, 1024 * 1024};
  ve::Picture p;
  std::string err;
  if (ve::DecodePicture(std::span<const uint8_t>(data, size), p, &err, budget)) {
    if (!p.HasPixels() || p.w > budget.max_side || p.h > budget.max_side ||
        int64_t{p.w} * p.h > budget.max_pixels)
      std::abort();
  } else if (err.empty() || p.HasPixels()) {
    std::abort();
  }
  return 0;
}
