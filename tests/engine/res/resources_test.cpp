// Packaged resources: lookup by path and kind, refusals, sharing and release,
// and clips opened ahead on the clip worker.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "../audio/fixtures.h"
#include "engine/audio/audio_clip.h"
#include "engine/platform/services.h"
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

// Pictures nobody holds stay for a return within the budget, the most
// recently asked for first; over it the oldest go, and held ones never.
TEST_F(ResFixture, IdlePicturesAreKeptWithinTheBudgetNewestFirst) {
  auto sw = ve::MakeSoftwareRenderer(8, 8);  // 8 x 8 x 4 = 256 bytes a picture
  sw->BeginFrame(ve::Color::Hex(0x00FF00));
  sw->EndFrame();
  fs::create_directories(root / "Images");
  for (const char* n : {"a", "b", "c"}) ASSERT_TRUE(sw->Screenshot((root / "Images" / (std::string(n) + ".png")).string()));
  ve::Resources res(root.string());
  auto r = ve::MakeSoftwareRenderer(16, 16);
  res.SetRenderer(r.get());
  res.SetKeptPictureBytes(512);  // room for two idle pictures
  std::weak_ptr<ve::Texture> a = res.LoadPicture("Images/a"), b = res.LoadPicture("Images/b");
  auto c = res.LoadPicture("Images/c");  // held: never counted, never let go
  ASSERT_FALSE(a.expired());
  res.UnloadUnused();
  EXPECT_FALSE(a.expired());
  EXPECT_FALSE(b.expired());
  EXPECT_EQ(res.keptPictureBytes(), 768u) << "two idle and one held";
  EXPECT_EQ(res.LoadPicture("Images/a"), a.lock()) << "the same texture comes back, nothing decoded";
  c.reset();  // now three idle: the oldest asked for (b) goes
  res.UnloadUnused();
  EXPECT_FALSE(a.expired());
  EXPECT_TRUE(b.expired());
  EXPECT_EQ(res.CachedCount(), 2u);
  res.SetKeptPictureBytes(0);
  res.UnloadUnused();
  EXPECT_TRUE(a.expired());
  EXPECT_EQ(res.CachedCount(), 0u);
}

// Small pictures' pixels are kept: asked again they read no file, and a
// picture the workers decoded for a texture gives its pixels too.
TEST_F(ResFixture, SmallPicturesKeepTheirPixels) {
  auto sw = ve::MakeSoftwareRenderer(16, 8);
  sw->BeginFrame(ve::Color::Hex(0x224466));
  sw->EndFrame();
  fs::create_directories(root / "Members");
  ASSERT_TRUE(sw->Screenshot((root / "Members" / "m0.png").string()));
  ASSERT_TRUE(sw->Screenshot((root / "Members" / "m1.png").string()));
  ve::Resources res(root.string());
  auto r = ve::MakeSoftwareRenderer(16, 8);
  res.SetRenderer(r.get());
  int w = 0, h = 0;
  std::vector<uint8_t> first, again;
  ASSERT_TRUE(res.LoadPixels("Members/m0", w, h, first));
  EXPECT_EQ(res.keptPixelBytes(), 16u * 8 * 4);
  fs::remove(root / "Members" / "m0.png");
  ASSERT_TRUE(res.LoadPixels("Members/m0", w, h, again)) << "from the kept pixels";
  EXPECT_EQ(again, first);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 8);
  EXPECT_FALSE(res.LoadPixels("Members/m9", w, h, again));

  res.SetDecodeOnWorkers(true);
  if (!res.decodeOnWorkers()) GTEST_SKIP() << "no picture workers in this build";
  auto tex = res.LoadPicture("Members/m1");
  ASSERT_TRUE(tex);
  for (int i = 0; i < 2000 && res.PicturesPending() > 0; ++i) {
    res.TakeDecodedPictures();
    if (res.PicturesPending() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  fs::remove(root / "Members" / "m1.png");
  ASSERT_TRUE(res.LoadPixels("Members/m1", w, h, again)) << "kept from the texture's decode";
  EXPECT_EQ(again, first) << "the same picture";
}

// On workers: the texture comes at once with its size and no pixels, the
// pixels by the frame hook, the same as a picture decoded at once; a
// damaged file is known at once; a texture let go on the way is no fault.
TEST_F(ResFixture, PicturesOnWorkersArriveWithTheSamePixels) {
  auto sw = ve::MakeSoftwareRenderer(64, 48);
  sw->BeginFrame(ve::Color::Hex(0x3366CC));
  sw->FillRect({10, 5, 20, 30}, ve::Color::Hex(0xFFCC00));
  sw->EndFrame();
  fs::create_directories(root / "Images");
  ASSERT_TRUE(sw->Screenshot((root / "Images" / "p.png").string()));
  ASSERT_TRUE(sw->Screenshot((root / "Images" / "q.png").string()));
  std::ofstream(root / "Images" / "fake.png") << "png? no";
  auto r = ve::MakeSoftwareRenderer(64, 48);
  ve::Resources at_once(root.string());
  at_once.SetRenderer(r.get());
  auto want = at_once.LoadPicture("Images/p");
  ASSERT_TRUE(want && want->handle());

  ve::Resources res(root.string());
  res.SetRenderer(r.get());
  res.SetDecodeOnWorkers(true);
  if (!res.decodeOnWorkers()) GTEST_SKIP() << "no picture workers in this build";
  res.SceneLoading();
  auto tex = res.LoadPicture("Images/p");
  std::weak_ptr<ve::Texture> dropped = res.LoadPicture("Images/q");
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->width(), 64);
  EXPECT_EQ(tex->height(), 48);
  EXPECT_FALSE(res.LoadPicture("Images/fake"));
  EXPECT_FALSE(res.HoldPresenting()) << "no frame has drawn them yet: nothing waits for them";
  r->BeginFrame(ve::Color::Hex(0x000000));
  r->DrawTexture(tex.get(), {}, {0, 0, 64, 48});
  r->DiscardFrame();
  EXPECT_TRUE(res.HoldPresenting()) << "the frame draws one on its way: it waits for it";
  res.SetKeptPictureBytes(0);
  res.UnloadUnused();  // q let go while it decodes
  EXPECT_TRUE(dropped.expired());
  const uint64_t converted = r->stats().bytes_converted;
  for (int i = 0; i < 2000 && res.PicturesPending() > 0; ++i) {
    res.TakeDecodedPictures();
    if (res.PicturesPending() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(res.PicturesPending(), 0u);
  EXPECT_FALSE(res.HoldPresenting());
  ASSERT_TRUE(tex->handle());
  EXPECT_EQ(r->stats().bytes_converted, converted) << "the workers' pixels are taken as they were prepared";
  // Each drawn into the same frame: the same pixels.
  r->BeginFrame(ve::Color::Hex(0x000000));
  r->DrawTexture(want.get(), {}, {0, 0, 64, 48}, ve::Color::Hex(0xFFFFFF));
  r->EndFrame();
  ASSERT_TRUE(r->Screenshot((root / "want.png").string()));
  r->BeginFrame(ve::Color::Hex(0x000000));
  r->DrawTexture(tex.get(), {}, {0, 0, 64, 48}, ve::Color::Hex(0xFFFFFF));
  r->EndFrame();
  ASSERT_TRUE(r->Screenshot((root / "got.png").string()));
  int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  std::vector<uint8_t> p1, p2;
  ASSERT_TRUE(ve::ReadPictureFile((root / "want.png").string(), w1, h1, p1));
  ASSERT_TRUE(ve::ReadPictureFile((root / "got.png").string(), w2, h2, p2));
  EXPECT_EQ(p1, p2);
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

// A picture made from another (a portrait cut from a photo): on the picture
// workers the maker runs off the game thread with the source's pixels, the
// texture waits behind the cover and ends up as the one made at once; a
// missing source gives the maker nothing to start from.
TEST_F(ResFixture, MadePicturesComeFromTheWorkersAsMadeAtOnce) {
  auto sw = ve::MakeSoftwareRenderer(32, 24);
  sw->BeginFrame(ve::Color::Hex(0x3366CC));
  sw->FillRect({4, 2, 10, 12}, ve::Color::Hex(0xFFCC00));
  sw->EndFrame();
  fs::create_directories(root / "Images");
  ASSERT_TRUE(sw->Screenshot((root / "Images" / "src.png").string()));
  const std::thread::id game = std::this_thread::get_id();
  std::atomic<int> off_thread{0}, without_source{0};
  // Half size: every other pixel, blue and red swapped; orange without a source.
  auto maker = [&](const ve::Picture* src, ve::Picture& out) {
    if (std::this_thread::get_id() != game) ++off_thread;
    out.w = 16;
    out.h = 12;
    out.rgba.assign(16 * 12 * 4, 255);
    if (!src) {
      ++without_source;
      for (size_t i = 0; i < out.rgba.size(); i += 4) out.rgba[i + 1] = 128, out.rgba[i + 2] = 0;
      return;
    }
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 16; ++x) {
        const uint8_t* s = &src->rgba[(static_cast<size_t>(y * 2) * src->w + x * 2) * 4];
        uint8_t* d = &out.rgba[(static_cast<size_t>(y) * 16 + x) * 4];
        d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
      }
  };
  auto r = ve::MakeSoftwareRenderer(16, 12);
  auto shot = [&](const ve::TexturePtr& t, const char* name) {
    r->BeginFrame(ve::Color::Hex(0x000000));
    r->DrawTexture(t.get(), {}, {0, 0, 16, 12}, ve::Color::Hex(0xFFFFFF));
    r->EndFrame();
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    EXPECT_TRUE(r->Screenshot((root / name).string()));
    EXPECT_TRUE(ve::ReadPictureFile((root / name).string(), w, h, px));
    return px;
  };
  ve::Resources at_once(root.string());
  at_once.SetRenderer(r.get());
  auto want = at_once.MakePicture("Images/src", 16, 12, maker);
  auto want_none = at_once.MakePicture("Images/missing", 16, 12, maker);
  ASSERT_TRUE(want && want->handle() && want_none);
  EXPECT_EQ(off_thread.load(), 0);

  ve::Resources res(root.string());
  res.SetRenderer(r.get());
  res.SetDecodeOnWorkers(true);
  if (!res.decodeOnWorkers()) GTEST_SKIP() << "no picture workers in this build";
  res.SceneLoading();
  auto tex = res.MakePicture("Images/src", 16, 12, maker);
  auto none = res.MakePicture("Images/missing", 16, 12, maker);
  ASSERT_TRUE(tex && none);
  EXPECT_EQ(tex->width(), 16);
  EXPECT_EQ(tex->height(), 12);
  r->BeginFrame(ve::Color::Hex(0x000000));
  r->DrawTexture(none.get(), {}, {0, 0, 16, 12});
  r->DiscardFrame();
  EXPECT_TRUE(res.HoldPresenting()) << "the frame waits for what it draws";
  for (int i = 0; i < 2000 && res.PicturesPending() > 0; ++i) {
    res.TakeDecodedPictures();
    if (res.PicturesPending() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(res.PicturesPending(), 0u);
  EXPECT_EQ(off_thread.load(), 2);
  EXPECT_EQ(without_source.load(), 2);
  ASSERT_TRUE(tex->handle() && none->handle());
  EXPECT_EQ(shot(tex, "got.png"), shot(want, "want.png"));
  EXPECT_EQ(shot(none, "got_none.png"), shot(want_none, "want_none.png"));
}
