// The reference comparison of screenshots: what counts as the same screen,
// what fails, and what a failure leaves behind.
#include "app/headless/screen_compare.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {
namespace fs = std::filesystem;
using vellora::ScreenImage;

// An opaque image of one colour. The width is widened to size_t before multiplying, so the byte
// count is not computed in int.
ScreenImage Plain(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  ScreenImage img;
  img.w = w;
  img.h = h;
  img.rgba.resize(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < img.rgba.size(); i += 4) {
    img.rgba[i] = r;
    img.rgba[i + 1] = g;
    img.rgba[i + 2] = b;
    img.rgba[i + 3] = 255;
  }
  return img;
}

// Overwrites the red channel and leaves the other three bytes as they were. There is no clipping:
// the rectangle must lie inside the image.
void Paint(ScreenImage& img, int x0, int y0, int w, int h, uint8_t r) {
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) img.rgba[(static_cast<size_t>(y) * img.w + x) * 4] = r;
}

// Gives the tests a scratch directory named after the process id, so test processes running at
// once do not share files. The update variable is cleared on both sides of a test: inherited from
// the shell or left by an assertion that returned early, it would turn comparisons into rewrites.
class ScreenCompare : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vellora-screens-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    unsetenv("VELLORA_UPDATE_REFERENCES");
  }
  void TearDown() override {
    unsetenv("VELLORA_UPDATE_REFERENCES");
    fs::remove_all(dir_);
  }
  std::string P(const std::string& n) const { return (dir_ / n).string(); }
  fs::path dir_;
};

// A full-size shot (720 x 1280) is judged at 360 x 640 against the reference.
TEST_F(ScreenCompare, ToleranceDecidesWhatStillMatches) {
  // Halving both sides gives the 360 x 640 size asserted below, the same size shots are judged at.
  const ScreenImage ref = vellora::Shrink(Plain(720, 1280, 40, 30, 90), 2);
  ASSERT_EQ(ref.w, 360);
  ASSERT_EQ(ref.h, 640);
  ASSERT_TRUE(vellora::SavePng(ref, P("ref.png")));
  struct Case {
    const char* what;
    int x, y, w, h;  // in full-size pixels
    uint8_t red;
    bool matches;
    int copies = 1;  // the same spot again every 96 pixels along the row
  } cases[] = {
      {"the same picture", 0, 0, 0, 0, 40, true},
      {"a faint change everywhere (anti-aliasing, rounding)", 0, 0, 720, 1280, 70, true},
      {"edge pixels changed here and there", 40, 100, 4, 4, 255, true, 7},
      {"one changed digit (\"5 quick games\" to \"6 quick games\")", 100, 100, 12, 18, 255, false},
      {"a changed label", 200, 600, 160, 40, 255, false},
      {"a button coloured differently", 0, 1000, 720, 120, 200, false},
  };
  // The zero-sized first case paints nothing. The seven 4 x 4 spots cover 112 full-size pixels, or
  // 28 after halving, with the last ending at x = 620; the changed digit covers 216, or 54 after
  // halving.
  for (const Case& c : cases) {
    ScreenImage shot = Plain(720, 1280, 40, 30, 90);
    for (int i = 0; i < c.copies; ++i) Paint(shot, c.x + 96 * i, c.y, c.w, c.h, c.red);
    ASSERT_TRUE(vellora::SavePng(shot, P("shot.png")));
    const auto v = vellora::CompareWithReference(P("shot.png"), P("ref.png"), P("diff.png"));
    EXPECT_EQ(v.ok, c.matches) << c.what << ": " << v.message;
    EXPECT_EQ(fs::exists(P("diff.png")), !c.matches) << c.what;
    if (!c.matches) {
      // Reference, shot and difference side by side, with the change in red.
      const ScreenImage diff = vellora::LoadPng(P("diff.png"));
      // The size checks also guard the pixel index computed next from running outside the buffer.
      ASSERT_EQ(diff.w, 3 * 360);
      ASSERT_EQ(diff.h, 640);
      // The difference panel starts at column 720, after two panels of 360. For the digit at (100,
      // 100) this is row 52, column 772; the extra 2 lands inside the patch, which is 6 x 9 after
      // halving.
      const size_t at = (static_cast<size_t>(c.y / 2 + 2) * diff.w + 2 * 360 + c.x / 2 + 2) * 4;
      EXPECT_EQ(diff.rgba[at], 255);
      EXPECT_EQ(diff.rgba[at + 1], 0);
      EXPECT_NE(v.message.find("refresh-references"), std::string::npos);
    }
  }
}

// The steps depend on their order: the mismatch with small.png leaves the diff.png whose removal
// is checked later, and the first update writes the sub/new.png that the remaining steps compare
// against.
TEST_F(ScreenCompare, MissingOrMisshapenReferenceFailsAndUpdatingWritesIt) {
  ASSERT_TRUE(vellora::SavePng(Plain(720, 1280, 10, 20, 30), P("shot.png")));
  auto v = vellora::CompareWithReference(P("shot.png"), P("none.png"), P("diff.png"));
  EXPECT_FALSE(v.ok);
  EXPECT_TRUE(v.no_reference);
  EXPECT_NE(v.message.find("shot.png"), std::string::npos);  // says where to look

  ASSERT_TRUE(vellora::SavePng(Plain(300, 300, 10, 20, 30), P("small.png")));
  v = vellora::CompareWithReference(P("shot.png"), P("small.png"), P("diff.png"));
  EXPECT_FALSE(v.ok);
  EXPECT_TRUE(fs::exists(P("diff.png")));

  // The sub directory does not exist yet, so this update has to create it as well as the file.
  setenv("VELLORA_UPDATE_REFERENCES", "1", 1);
  v = vellora::CompareWithReference(P("shot.png"), P("sub/new.png"), P("diff.png"));
  EXPECT_TRUE(v.ok && v.updated) << v.message;
  unsetenv("VELLORA_UPDATE_REFERENCES");
  EXPECT_FALSE(fs::exists(P("diff.png")));  // a stale difference does not linger
  v = vellora::CompareWithReference(P("shot.png"), P("sub/new.png"), P("diff.png"));
  EXPECT_TRUE(v.ok) << v.message;
  EXPECT_EQ(vellora::LoadPng(P("sub/new.png")).w, 360);

  // Updating rewrites only a reference the shot no longer matches.
  setenv("VELLORA_UPDATE_REFERENCES", "1", 1);
  // Reads the whole file, so that an unneeded rewrite with different bytes shows up even if the
  // result claims nothing was updated.
  const auto bytes = [&](const std::string& f) {
    std::ifstream in(f, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = bytes(P("sub/new.png"));
  v = vellora::CompareWithReference(P("shot.png"), P("sub/new.png"), P("diff.png"));
  EXPECT_TRUE(v.ok && !v.updated) << v.message;
  EXPECT_EQ(bytes(P("sub/new.png")), before);
  ScreenImage changed = Plain(720, 1280, 10, 20, 30);
  // Raises red from 10 to 255 over 20 x 20 pixels, 100 after halving, which is enough to count as
  // a mismatch and trigger the rewrite.
  Paint(changed, 300, 300, 20, 20, 255);
  ASSERT_TRUE(vellora::SavePng(changed, P("shot.png")));
  v = vellora::CompareWithReference(P("shot.png"), P("sub/new.png"), P("diff.png"));
  EXPECT_TRUE(v.ok && v.updated) << v.message;
  unsetenv("VELLORA_UPDATE_REFERENCES");
  // With updating off again, a match proves the new reference really reached the disk.
  EXPECT_TRUE(vellora::CompareWithReference(P("shot.png"), P("sub/new.png"), P("diff.png")).ok);
}

}  // namespace
