// Picture decoding of outside bytes: sizes come from the header, anything
// over the pixel budget is refused before a pixel is decoded.
#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "engine/platform/services.h"
#include "picture_fixtures.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The PNG fixture has a header and no pixels, so getting 3000 x 2000 from it shows that the size
// needs no decoding. JPEG is lossy, hence the tolerance of 8 on colours; alpha has no counterpart
// in the file and must come out as exactly 255.
TEST(PictureDecode, ReadsSizeFromTheHeaderAndDecodes) {
  const std::vector<uint8_t> jpeg = fixtures::Jpeg(40, 30, 0xE0, 0x20, 0x20);
  const std::vector<uint8_t> png = fixtures::PngDeclaring(3000, 2000);
  int w = 0, h = 0;
  ASSERT_TRUE(ve::ReadPictureSize(jpeg, &w, &h));
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 30);
  ASSERT_TRUE(ve::ReadPictureSize(png, &w, &h));
  EXPECT_EQ(w, 3000);
  EXPECT_EQ(h, 2000);

  ve::Picture p;
  std::string err;
  ASSERT_TRUE(ve::DecodePicture(jpeg, p, &err)) << err;
  ASSERT_TRUE(p.HasPixels());
  EXPECT_EQ(p.w, 40);
  EXPECT_NEAR(p.rgba[0], 0xE0, 8);
  EXPECT_NEAR(p.rgba[1], 0x20, 8);
  EXPECT_EQ(p.rgba[3], 255);

  ve::Picture cmyk;
  // The fixture stores inverted ink with no black, so its stored bytes already equal the expected
  // red, green and blue. A decoder that missed the inversion would give other colours.
  ASSERT_TRUE(ve::DecodePicture(fixtures::CmykJpeg(12, 10, 0x30, 0x90, 0xD0), cmyk, &err)) << err;
  EXPECT_EQ(cmyk.w, 12);
  EXPECT_NEAR(cmyk.rgba[0], 0x30, 8);
  EXPECT_NEAR(cmyk.rgba[1], 0x90, 8);
  EXPECT_NEAR(cmyk.rgba[2], 0xD0, 8);
  EXPECT_EQ(cmyk.rgba[3], 255);
}

TEST(PictureDecode, RefusesWhatIsNotAPictureOrBrokenOrOverTheBudget) {
  // At most 32 on a side and 768 pixels. The 40 x 30 picture fails on its side; 30 x 30 passes
  // that but has 900 pixels; 32 x 24 has exactly 768 and is accepted at the end.
  const ve::PictureBudget small{32, 32 * 24};
  std::vector<uint8_t> jpeg = fixtures::Jpeg(40, 30);
  // Begins like a JPEG and then breaks off, so a matching signature alone must not be enough.
  std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + 40);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    ve::PictureBudget budget;
    const char* says;
  } cases[] = {
      {"nothing", {}, {}, "not a PNG or JPEG"},
      {"a web page", Bytes("<html><body>Not found</body></html>"), {}, "not a PNG or JPEG"},
      {"a JPEG cut in its header", cut, {}, "not a PNG or JPEG"},
      {"a JPEG over the budget's side", jpeg, small, "too large"},
      {"a JPEG over the budget's pixels", fixtures::Jpeg(30, 30), small, "too large"},
      {"a JPEG bomb", fixtures::JpegDeclaring(30000, 30000), {}, "too large"},
      {"a wide JPEG", fixtures::JpegDeclaring(4097, 8), {}, "too large"},
      {"a PNG bomb", fixtures::PngDeclaring(30000, 30000), {}, "too large"},
      {"a PNG with no pixel data", fixtures::PngDeclaring(64, 64), {}, "PNG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ve::Picture p;
    std::string err;
    EXPECT_FALSE(ve::DecodePicture(c.bytes, p, &err, c.budget));
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    // A refusal must leave no pixels behind that a caller could draw by mistake.
    EXPECT_FALSE(p.HasPixels());
  }
  // Exactly at the budget is fine.
  ve::Picture p;
  std::string err;
  EXPECT_TRUE(ve::DecodePicture(fixtures::Jpeg(32, 24), p, &err, small)) << err;
}

TEST(PictureDecode, ABombNeverTakesItsDeclaredMemory) {
  // 30000 x 30000 would be 3.6 GB of pixels.
  const long before = fixtures::PeakRssKb();
  // The peak is a high-water mark, so memory that was taken and freed again during the call would
  // still count. The 16000 x 4000 picture would need 256 MB as RGBA, which is why a less extreme
  // size is tried too.
  for (const auto& bomb : {fixtures::JpegDeclaring(30000, 30000), fixtures::JpegDeclaring(16000, 4000),
                           fixtures::PngDeclaring(30000, 30000)}) {
    ve::Picture p;
    EXPECT_FALSE(ve::DecodePicture(bomb, p, nullptr));
  }
  EXPECT_LT(fixtures::PeakRssKb() - before, fixtures::kBombGrowthKb);
}

// A w x h JPEG of gentle gradients, progressive with the given scans (none:
// the usual progression of about ten).
std::vector<uint8_t> ProgressiveJpeg(int w, int h, bool many_scans) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 80, TRUE);
  std::vector<jpeg_scan_info> scans;
  if (many_scans) {
    // The DC of all three, then every AC coefficient in a scan of its own:
    // 1 + 63 + 18 + 18 = 100 scans.
    jpeg_scan_info dc{};
    dc.comps_in_scan = 3;
    for (int i = 0; i < 3; ++i) dc.component_index[i] = i;
    scans.push_back(dc);
    for (int comp = 0; comp < 3; ++comp)
      for (int k = 1; k <= (comp == 0 ? 63 : 18); ++k) {
        jpeg_scan_info s{};
        s.comps_in_scan = 1;
        s.component_index[0] = comp;
        s.Ss = k;
        s.Se = comp == 0 || k < 18 ? k : 63;
        scans.push_back(s);
      }
    c.scan_info = scans.data();
    c.num_scans = static_cast<int>(scans.size());
  } else {
    jpeg_simple_progression(&c);
  }
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < w; ++x) {
      row[x * 3] = static_cast<uint8_t>(x * 255 / w);
      row[x * 3 + 1] = static_cast<uint8_t>(c.next_scanline * 255 / c.image_height);
      row[x * 3 + 2] = 0x80;
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

std::vector<uint8_t> Png(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(w);
  img.height = static_cast<png_uint_32>(h);
  img.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&img, nullptr, &size, 0, px.data(), 0, nullptr);
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&img, out.data(), &size, 0, px.data(), 0, nullptr));
  out.resize(size);
  return out;
}

// A picture larger than the box it is shown in is decoded at about that
// size, never below it: a JPEG in eighths, a PNG in whole steps.
TEST(PictureDecode, ALargePictureIsDecodedAtTheSizeItIsShown) {
  ve::PictureBudget shown;
  shown.shown_w = shown.shown_h = 1280;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    ve::PictureBudget budget;
    int w, h;
  } cases[] = {
      // 269 bytes that declare 4096 x 4096: 64 MB of pixels at full size.
      {"a tiny JPEG declaring 4096 x 4096", fixtures::JpegDeclaring(4096, 4096), shown, 1536, 1536},
      {"a 3000 x 2000 PNG", Png(3000, 2000, 0x30, 0x90, 0xD0), shown, 1500, 1000},
      {"a JPEG into a news box", fixtures::Jpeg(1200, 800), ve::PictureBudget{4096, 4096 * 4096, 136, 136}, 150, 100},
      {"a picture smaller than its box", fixtures::Jpeg(400, 300), shown, 400, 300},
      {"no box", fixtures::Jpeg(1600, 1200), {}, 1600, 1200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ve::Picture p;
    std::string err;
    ASSERT_TRUE(ve::DecodePicture(c.bytes, p, &err, c.budget)) << err;
    EXPECT_EQ(p.w, c.w);
    EXPECT_EQ(p.h, c.h);
    EXPECT_EQ(p.rgba.size(), static_cast<size_t>(c.w) * c.h * 4);
  }
  // The stepped PNG keeps its colour.
  ve::Picture p;
  ASSERT_TRUE(ve::DecodePicture(Png(3000, 2000, 0x30, 0x90, 0xD0), p, nullptr, shown));
  EXPECT_EQ(p.rgba[0], 0x30);
  EXPECT_EQ(p.rgba[1], 0x90);
  EXPECT_EQ(p.rgba[2], 0xD0);
  EXPECT_EQ(p.rgba[3], 255);
}

// A progressive JPEG keeps every coefficient until its last scan, and every
// scan passes over them all: one of many scans, or of more coefficients
// than a picture's share of memory, is refused; an ordinary one decodes.
TEST(PictureDecode, ProgressiveJpegsAreBoundedByScansAndMemory) {
  ve::PictureBudget shown;
  shown.shown_w = shown.shown_h = 1280;
  std::string err;
  ve::Picture p;
  EXPECT_TRUE(ve::DecodePicture(ProgressiveJpeg(2048, 2048, false), p, &err, shown)) << err;
  EXPECT_EQ(p.w, 1280);

  const long before = fixtures::PeakRssKb();
  ve::Picture q;
  EXPECT_FALSE(ve::DecodePicture(ProgressiveJpeg(2048, 2048, true), q, &err, shown));
  EXPECT_NE(err.find("too many scans"), std::string::npos) << err;
  EXPECT_FALSE(ve::DecodePicture(ProgressiveJpeg(4096, 4096, false), q, &err, shown));
  EXPECT_NE(err.find("too large"), std::string::npos) << err;
  EXPECT_FALSE(q.HasPixels());
  // (The test's own encoding of the big picture takes some memory too.)
  EXPECT_LT(fixtures::PeakRssKb() - before, 2 * fixtures::kBombGrowthKb);
}

}  // namespace
