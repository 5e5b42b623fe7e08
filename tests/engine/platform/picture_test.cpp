// Picture decoding of outside bytes: sizes come from the header, anything
// over the pixel budget is refused before a pixel is decoded.
#include <gtest/gtest.h>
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

}  // namespace
