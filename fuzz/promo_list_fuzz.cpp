// The maker's game list (JSON): any bytes give a list of four-string entries or nothing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "promo/promo_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<vellora::CrossEntry> list;
  const bool ok = vellora::ParsePromoList(std::string(reinterpret_cast<const char*>(data), size), list);
  if (ok == list.empty()) std::abort();  // filled exactly when accepted
  return 0;
}
