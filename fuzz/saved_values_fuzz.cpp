// Saved values: the date-and-time text and the clock record. What parses
// encodes back to the same instant; a record of any shape gives a clock.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/platform/clock.h"
#include "engine/store/store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int32_t offset = static_cast<int32_t>((data[0] << 8 | data[1]) % (28 * 3600)) - 14 * 3600;
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  if (auto t = ve::ParseDateTimeText(text, offset)) {
    const std::string again = ve::EncodeDateTimeText(*t, offset);
    const auto back = ve::ParseDateTimeText(again, offset);
    if (!back || !(*back == *t)) std::abort();
  }
  ve::FakeClock device({2026, 12, 23, 10, 0, 0, 0}, offset);
  ve::Store store;
  store.SetString(ve::SteadyClock::kRecordKey, text);
  ve::SteadyClock clock(device, &store);
  if (!ve::ToTicks(clock.LocalNow())) std::abort();
  return 0;
}
