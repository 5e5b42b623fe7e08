// The game's own PNGs take a quicker path (whole-buffer inflate, own row
// filters): every row filter, both colour types and split data chunks must
// give libpng's pixels exactly; kinds it does not handle still decode; a
// damaged file is refused, not shown as garbage.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/services.h"

namespace {

struct PngLayout {
  int w = 37, h = 23;
  int color = PNG_COLOR_TYPE_RGB_ALPHA;
  int depth = 8;
  int filters = PNG_ALL_FILTERS;
  size_t chunk = 8192;  // data chunk size: small ones split the data
  bool interlace = false;
  bool color_key = false;
};

void Append(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// Noise over gradients, so every filter has something to predict.
std::vector<uint8_t> EncodePng(const PngLayout& s) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, Append, nullptr);
  png_set_IHDR(png, info, s.w, s.h, s.depth, s.color, s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, s.filters);
  png_set_compression_buffer_size(png, s.chunk);
  png_color palette[16];
  for (int i = 0; i < 16; ++i) palette[i] = {static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i * 16), 99};
  if (s.color == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 16);
  png_color_16 key{0, 10, 20, 30, 0};
  if (s.color_key) png_set_tRNS(png, info, nullptr, 0, &key);
  png_write_info(png, info);
  if (s.depth == 16) png_set_swap(png);
  const int channels = s.color == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : s.color == PNG_COLOR_TYPE_RGB ? 3 : 1;
  const int bytes = s.depth / 8;
  std::vector<png_byte> row(static_cast<size_t>(s.w) * channels * bytes);
  uint32_t seed = 12345;
  std::vector<std::vector<png_byte>> rows;
  for (int y = 0; y < s.h; ++y) {
    for (size_t i = 0; i < row.size(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      const int x = static_cast<int>(i / (channels * bytes));
      // Two rows in three from four levels: Paeth's ties come up often.
      row[i] = y % 3 ? static_cast<png_byte>((seed >> 30) * 64) : static_cast<png_byte>(x * 7 + y * 3 + (seed >> 28));
      if (s.color == PNG_COLOR_TYPE_PALETTE) row[i] &= 15;
    }
    rows.push_back(row);
  }
  std::vector<png_bytep> pointers;
  for (auto& r : rows) pointers.push_back(r.data());
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

ve::Picture Decode(const std::vector<uint8_t>& bytes, bool packaged, bool expect_ok = true) {
  ve::Picture p;
  std::string err;
  ve::PictureBudget budget;
  budget.packaged = packaged;
  const bool ok = ve::DecodePicture(bytes, p, &err, budget);
  EXPECT_EQ(ok, expect_ok) << err;
  return p;
}

// Offset of the first data chunk's type in the file.
size_t FirstDataChunk(const std::vector<uint8_t>& b) {
  for (size_t at = 8; at + 8 <= b.size();) {
    const uint32_t len = uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
    if (!std::memcmp(&b[at + 4], "IDAT", 4)) return at + 4;
    at += 12 + len;
  }
  return 0;
}

TEST(PackagedPng, GivesLibpngsPixelsForEveryKindOfFile) {
  struct Case {
    const char* what;
    PngLayout layout;
  } cases[] = {
      {"RGBA, no filter", {.filters = PNG_FILTER_NONE}},
      {"RGBA, sub", {.filters = PNG_FILTER_SUB}},
      {"RGBA, up", {.filters = PNG_FILTER_UP}},
      {"RGBA, average", {.filters = PNG_FILTER_AVG}},
      {"RGBA, Paeth", {.filters = PNG_FILTER_PAETH}},
      {"RGBA, filters chosen per row", {.filters = PNG_ALL_FILTERS}},
      {"RGB, average", {.color = PNG_COLOR_TYPE_RGB, .filters = PNG_FILTER_AVG}},
      {"RGB, Paeth", {.color = PNG_COLOR_TYPE_RGB, .filters = PNG_FILTER_PAETH}},
      {"RGB, filters chosen per row", {.color = PNG_COLOR_TYPE_RGB}},
      {"one pixel wide", {.w = 1, .h = 9}},
      {"one row", {.w = 50, .h = 1, .filters = PNG_FILTER_UP | PNG_FILTER_PAETH}},
      {"data split over many chunks", {.w = 64, .h = 64, .chunk = 97}},
      // Left to libpng: palette, grey, 16-bit, colour key, interlaced.
      {"palette", {.color = PNG_COLOR_TYPE_PALETTE}},
      {"grey", {.color = PNG_COLOR_TYPE_GRAY}},
      {"16-bit", {.color = PNG_COLOR_TYPE_RGB, .depth = 16}},
      {"colour key", {.color = PNG_COLOR_TYPE_RGB, .color_key = true}},
      {"interlaced", {.interlace = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> file = EncodePng(c.layout);
    ASSERT_FALSE(file.empty());
    const ve::Picture plain = Decode(file, false), packaged = Decode(file, true);
    ASSERT_EQ(plain.w, c.layout.w);
    ASSERT_EQ(plain.h, c.layout.h);
    EXPECT_EQ(packaged.w, plain.w);
    EXPECT_EQ(packaged.h, plain.h);
    EXPECT_TRUE(packaged.rgba == plain.rgba);
  }
}

TEST(PackagedPng, RefusesDamagedDataButNotAWrongChunkChecksum) {
  const std::vector<uint8_t> good = EncodePng({.w = 40, .h = 30});
  const size_t data = FirstDataChunk(good);
  ASSERT_GT(data, 0u);
  const ve::Picture want = Decode(good, false);

  // The stream's own checksum still catches changed pixels.
  std::vector<uint8_t> changed = good;
  changed[data + 4 + 40] ^= 0x55;
  Decode(changed, true, false);
  // Cut short: refused, whichever path reads it.
  std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  Decode(cut, true, false);
  Decode(cut, false, false);

  // Only the chunk's CRC wrong: the pixels are intact and shown.
  std::vector<uint8_t> crc = good;
  const uint32_t len = uint32_t{good[data - 4]} << 24 | uint32_t{good[data - 3]} << 16 |
                       uint32_t{good[data - 2]} << 8 | good[data - 1];
  crc[data + 4 + len] ^= 0xFF;
  const ve::Picture shown = Decode(crc, true);
  EXPECT_TRUE(shown.rgba == want.rgba);
}

}  // namespace
