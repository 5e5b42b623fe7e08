// Packaged resources: lookup by path and kind, refusals, sharing and release.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../audio/fixtures.h"
#include "engine/audio/audio_clip.h"
#include "engine/render/renderer.h"
#include "engine/res/resources.h"

namespace {
namespace fs = std::filesystem;

struct ResFixture : ::testing::Test {
  fs::path root;
  void SetUp() override {
    root = fs::temp_directory_path() / ("vellora-res-" + std::to_string(::getpid()));
    fs::create_directories(root / "Song");
    fs::create_directories(root / "Beats");
    auto wav = fixtures::Wav16(fixtures::Sine(0.5, 48000, 1, 440, 0.5f), 1, 48000);
    std::ofstream(root / "Song" / "m7.wav", std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), wav.size());
    std::ofstream(root / "Beats" / "ftb7time.txt") << "0.5\n1.0\n";
    std::ofstream(root / "PuzzleAnswer.txt") << "Arin\nJuno";
    std::ofstream(root / "Song" / "m8.wav") << "not a wave file";
    std::ofstream(fs::temp_directory_path() / "outside.txt") << "secret";
  }
  void TearDown() override { fs::remove_all(root); }
};

TEST_F(ResFixture, TextByPathAndKind) {
  ve::Resources res(root.string());
  EXPECT_EQ(res.LoadText("Beats/ftb7time").value_or(""), "0.5\n1.0\n");
  EXPECT_EQ(res.LoadText("PuzzleAnswer").value_or(""), "Arin\nJuno");
  EXPECT_FALSE(res.LoadText("Song/m7")) << "a clip is not text";
  EXPECT_FALSE(res.LoadText("Missing"));
  for (const char* bad : {"../outside", "/etc/passwd", "Song/../../outside", "", "Song//m7", "./PuzzleAnswer"})
    EXPECT_FALSE(res.Find(bad, ve::Resources::Kind::Text)) << bad;
}

TEST_F(ResFixture, ClipsAreSharedWhileUsedAndReleasedAfter) {
  ve::Resources res(root.string());
  auto a = res.LoadClip("Song/m7");
  ASSERT_TRUE(a);
  EXPECT_NEAR(a->LengthSeconds(), 0.5, 0.01);
  EXPECT_EQ(res.LoadClip("Song/m7"), a) << "one copy while in use";
  EXPECT_FALSE(res.LoadClip("Song/m8")) << "a damaged file is no clip";
  EXPECT_FALSE(res.LoadClip("Song/m93"));
  EXPECT_FALSE(res.LoadClip("PuzzleAnswer"));
  a.reset();
  res.UnloadUnused();
  EXPECT_EQ(res.CachedCount(), 0u);
}

TEST_F(ResFixture, PicturesNeedARendererAndAPicture) {
  auto sw = ve::MakeSoftwareRenderer(6, 4);
  sw->BeginFrame(ve::Color::Hex(0xFF0000));
  sw->EndFrame();
  fs::create_directories(root / "Images");
  ASSERT_TRUE(sw->Screenshot((root / "Images" / "red.png").string()));
  std::ofstream(root / "Images" / "fake.png") << "png? no";

  ve::Resources res(root.string());
  EXPECT_FALSE(res.LoadPicture("Images/red")) << "no renderer yet";
  auto r = ve::MakeNullRenderer(720, 1280);
  res.SetRenderer(r.get());
  auto tex = res.LoadPicture("Images/red");
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->width(), 6);
  EXPECT_EQ(tex->height(), 4);
  EXPECT_FALSE(res.LoadPicture("Images/fake"));
  EXPECT_FALSE(res.LoadPicture("PuzzleAnswer"));
}

}  // namespace
