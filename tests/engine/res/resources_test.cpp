// Packaged resources: lookup by path and kind, refusals, sharing and release,
// and clips opened ahead on the clip worker.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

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

// The packaged songs (MP3 with the LAME tag), as the games open them.
std::string PackagedRoot() { return std::string(VELLORA_BUILD_DIR) + "/res"; }

// Opened on the worker, primed there and handed over whole: the samples
// match a clip decoded in one go (the first block decoded by the loader, the
// rest by the decode worker), and the slot is free once taken.
TEST(ClipPrefetch, HandsOverPrimedClipsThatDecodeLikeAWholeLoad) {
  ve::Resources res(PackagedRoot());
  ASSERT_TRUE(res.Find("Song/m3", ve::Resources::Kind::Clip));
  ve::ClipPrefetch ahead(&res, 2);
  ASSERT_TRUE(ahead.Want("Song/m3"));
  EXPECT_TRUE(ahead.Want("Song/m3")) << "wanting it again keeps the one slot";
  EXPECT_TRUE(ahead.Wanted("Song/m3"));
  ve::ClipPrefetch::WaitIdle();
  ASSERT_TRUE(ahead.Ready("Song/m3"));
  EXPECT_TRUE(ahead.Peek("Song/m3")) << "peeking does not take it";
  auto clip = ahead.Take("Song/m3");
  ASSERT_TRUE(clip);
  EXPECT_GT(clip->decodedFrames(), 0) << "primed before the hand-over";
  EXPECT_FALSE(ahead.Wanted("Song/m3"));
  EXPECT_FALSE(ahead.Take("Song/m3")) << "taken once";

  clip->WaitDecoded();
  auto whole = ve::AudioClip::LoadFile(*res.Find("Song/m3", ve::Resources::Kind::Clip));
  ASSERT_TRUE(whole);
  ASSERT_EQ(clip->frames(), whole->frames());
  ASSERT_EQ(clip->channels(), whole->channels());
  EXPECT_EQ(std::memcmp(clip->data(), whole->data(), sizeof(float) * clip->frames() * clip->channels()), 0);
}

// Missing, damaged and refused paths come back ready and empty (so a game
// never waits for them); a full set of slots refuses until cleared.
TEST_F(ResFixture, PrefetchOfBadPathsAndFullSlots) {
  ve::Resources res(root.string());
  ve::ClipPrefetch ahead(&res, 2);
  for (const char* bad : {"Song/m93", "Song/m8", "../outside"}) {
    ASSERT_TRUE(ahead.Want(bad)) << bad;
    ve::ClipPrefetch::WaitIdle();
    EXPECT_TRUE(ahead.Ready(bad)) << bad;
    EXPECT_FALSE(ahead.Take(bad)) << bad;
    EXPECT_FALSE(ahead.Wanted(bad)) << bad;
  }
  EXPECT_FALSE(ahead.Want(std::string(ve::ClipPrefetch::kMaxPath + 1, 'a')));
  EXPECT_FALSE(ahead.Want(""));
  ASSERT_TRUE(ahead.Want("Song/m7"));
  ASSERT_TRUE(ahead.Want("Song/m93"));
  EXPECT_FALSE(ahead.Want("Beats/ftb7time")) << "both slots taken";
  ahead.Clear();
  EXPECT_FALSE(ahead.Wanted("Song/m7"));
  EXPECT_TRUE(ahead.Want("Song/m7"));
  ve::ClipPrefetch::WaitIdle();
  auto wav = ahead.Take("Song/m7");
  ASSERT_TRUE(wav);
  EXPECT_NEAR(wav->LengthSeconds(), 0.5, 0.01);

  // A clip missing when asked ahead is looked for again when asked again:
  // it may have arrived since.
  ASSERT_TRUE(ahead.Want("Song/late"));
  ve::ClipPrefetch::WaitIdle();
  ASSERT_TRUE(ahead.Ready("Song/late"));
  EXPECT_FALSE(ahead.Peek("Song/late"));
  std::filesystem::copy_file(root / "Song" / "m7.wav", root / "Song" / "late.wav");
  ASSERT_TRUE(ahead.Want("Song/late"));
  ve::ClipPrefetch::WaitIdle();
  EXPECT_TRUE(ahead.Take("Song/late")) << "found on the second asking";

  ve::ClipPrefetch none(nullptr, 1);  // no resources at all: missing at once
  ASSERT_TRUE(none.Want("Song/m7"));
  EXPECT_TRUE(none.Ready("Song/m7"));
  EXPECT_FALSE(none.Take("Song/m7"));
}

// A slow disk: nothing is ready while the worker is held, a take gives
// nothing and leaves the clip wanted; it arrives once the worker goes on.
// A prefetcher that goes away mid-open leaves the worker nothing to touch.
TEST_F(ResFixture, HeldWorkerKeepsClipsComingAndAPrefetcherMayGoMidOpen) {
  ve::Resources res(root.string());
  ve::ClipPrefetch ahead(&res, 1);
  ve::ClipPrefetch::HoldWorker(true);
  ASSERT_TRUE(ahead.Want("Song/m7"));
  ve::ClipPrefetch::WaitIdle();  // returns while held
  EXPECT_FALSE(ahead.Ready("Song/m7"));
  EXPECT_FALSE(ahead.Take("Song/m7"));
  EXPECT_TRUE(ahead.Wanted("Song/m7"));
  ve::ClipPrefetch::HoldWorker(false);
  ve::ClipPrefetch::WaitIdle();
  EXPECT_TRUE(ahead.Ready("Song/m7"));
  EXPECT_TRUE(ahead.Take("Song/m7"));

  ve::Resources packaged(PackagedRoot());
  for (int i = 0; i < 8; ++i) {
    auto gone = std::make_unique<ve::ClipPrefetch>(&packaged, 2);
    gone->Want("Song/m" + std::to_string(i));
    gone->Want("Song/m" + std::to_string(i + 10));
    if (i % 2) std::this_thread::yield();
    gone.reset();
  }
  ve::ClipPrefetch::WaitIdle();
}

}  // namespace
