// The news feed (RSS): any bytes give articles or nothing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "promo/promo_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<vellora::NewsArticle> news;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool ok = vellora::ParseNewsFeed(text, news);
  if (ok == news.empty()) std::abort();
  return 0;
}
