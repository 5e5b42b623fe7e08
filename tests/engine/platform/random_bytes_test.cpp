#include "engine/platform/random_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

// The system's source gives at most 256 bytes a call: longer requests are
// filled in turns, to the last byte.
TEST(RandomBytes, FillsRequestsOfAnyLength) {
  for (size_t n : {size_t{1}, size_t{16}, size_t{256}, size_t{257}, size_t{4096}}) {
    std::vector<uint8_t> a(n + 1, 0xAB), b(n, 0);
    ASSERT_TRUE(ve::FillRandomBytes(a.data(), n)) << n;
    ASSERT_TRUE(ve::FillRandomBytes(b.data(), n)) << n;
    EXPECT_EQ(a[n], 0xAB) << "wrote past the end, n = " << n;
    a.pop_back();
    if (n >= 16) {
      EXPECT_NE(a, b) << n;
      // The tail is filled too (a 4096-byte run of one value is out of reach).
      EXPECT_FALSE(std::all_of(a.end() - 16, a.end(), [&](uint8_t x) { return x == a.back(); })) << n;
    }
  }
}
