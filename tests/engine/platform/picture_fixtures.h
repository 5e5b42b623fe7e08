// Small pictures for tests, and bombs: a few hundred bytes whose header
// declares a huge size, the way a hostile server would send them.
#pragma once
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <cstdio>

#include <jpeglib.h>

#include "engine/platform/services.h"

namespace fixtures {

// A w x h JPEG of one colour.
inline std::vector<uint8_t> Jpeg(int w, int h, uint8_t r = 0x30, uint8_t g = 0x90, uint8_t b = 0xD0) {
  ve::Picture p;
  p.w = w;
  p.h = h;
  p.rgba.resize(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < p.rgba.size(); i += 4) {
    p.rgba[i] = r;
    p.rgba[i + 1] = g;
    p.rgba[i + 2] = b;
    p.rgba[i + 3] = 255;
  }
  std::string err;
  return ve::PictureAsJpeg(p, &err, 90);
}

// A w x h CMYK JPEG as print tools write it (Adobe, inverted: each byte is
// 255 minus the ink), of one colour with no black.
inline std::vector<uint8_t> CmykJpeg(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
  for (int x = 0; x < w; ++x) {
    row[x * 4] = r;
    row[x * 4 + 1] = g;
    row[x * 4 + 2] = b;
    row[x * 4 + 3] = 255;
  }
  while (c.next_scanline < c.image_height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

// A small JPEG whose frame header claims w x h (both at most 65535).
inline std::vector<uint8_t> JpegDeclaring(int w, int h) {
  std::vector<uint8_t> b = Jpeg(16, 16);
  for (size_t i = 2; i + 9 < b.size(); ++i) {
    // SOF0..SOF2: FF C0..C2, length, precision, height, width.
    if (b[i] == 0xFF && b[i + 1] >= 0xC0 && b[i + 1] <= 0xC2) {
      b[i + 5] = static_cast<uint8_t>(h >> 8);
      b[i + 6] = static_cast<uint8_t>(h);
      b[i + 7] = static_cast<uint8_t>(w >> 8);
      b[i + 8] = static_cast<uint8_t>(w);
      break;
    }
  }
  return b;
}

inline uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

inline void PutBe32(std::vector<uint8_t>& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// A PNG that declares w x h RGBA and holds one tiny, valid deflate stream
// (an empty stored block): libpng reads the header and then runs out of data.
inline std::vector<uint8_t> PngDeclaring(uint32_t w, uint32_t h) {
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    PutBe32(b, static_cast<uint32_t>(data.size()));
    const size_t start = b.size();
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    PutBe32(b, Crc32(&b[start], b.size() - start));
  };
  std::vector<uint8_t> ihdr;
  PutBe32(ihdr, w);
  PutBe32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IDAT", {0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01});
  chunk("IEND", {});
  return b;
}

// How much the resident memory may grow while a picture bomb (a header
// promising 30000 x 30000, 3.4 GB decoded) is refused. Under the sanitizers
// their shadow memory, red zones and the freed memory they hold back in
// quarantine count too; either bound is far below a decoded bomb.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kBombGrowthKb = 256 * 1024;
#else
constexpr long kBombGrowthKb = 64 * 1024;
#endif

// The process's peak resident memory so far, in KiB.
inline long PeakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace fixtures
