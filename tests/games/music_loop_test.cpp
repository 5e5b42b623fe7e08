// Each arcade game loops its own music on the music bus during a round,
// dips it under the effects and stops it on the end panel; the hub plays its
// own softly on the main screen after the greeting song, when the player
// keeps it on, and waits while another clip plays. The
// music files are generated elsewhere: a placeholder made here stands in, and
// a missing file leaves the scene silent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/headless/test_app.h"
#include "core/game_settings.h"
#include "core/my_common.h"
#include "engine/audio/audio.h"
#include "engine/audio/audio_clip.h"
#include "engine/core/engine.h"
#include "engine/res/resources.h"
#include "engine/store/store.h"
#include "games/arcade/jump_tap/jump_tap.h"
#include "widgets/music_loop.h"

namespace {
using vellora::MusicLoop;
using vellora::TestApp;

std::shared_ptr<ve::AudioClip> Tone(double seconds) {
  std::vector<float> pcm(static_cast<size_t>(seconds * 22050));
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = 0.2f * std::sin(static_cast<float>(i) * 0.06f);
  return ve::AudioClip::FromPcm(std::move(pcm), 1, 22050, "placeholder");
}

// A 16-bit mono WAV of a short tone.
void WriteWav(const std::filesystem::path& p) {
  const int rate = 22050, n = rate / 4;
  std::vector<int16_t> s(n);
  for (int i = 0; i < n; ++i) s[i] = static_cast<int16_t>(6000 * std::sin(i * 0.06));
  auto u32 = [](std::ofstream& f, uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::ofstream& f, uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f.write("RIFF", 4);
  u32(f, 36 + n * 2);
  f.write("WAVEfmt ", 8);
  u32(f, 16);
  u16(f, 1);
  u16(f, 1);
  u32(f, rate);
  u32(f, rate * 2);
  u16(f, 2);
  u16(f, 16);
  f.write("data", 4);
  u32(f, n * 2);
  f.write(reinterpret_cast<const char*>(s.data()), n * 2);
}

TEST(MusicLoop, FilesAreLoadedWhereTheyAreAndMissingOnesSkipped) {
  TestApp app(TestApp::Options::WithoutPixels());
  const auto root = std::filesystem::path(app.dataDir()) / "res";
  WriteWav(root / "Music" / "placeholder.wav");
  ve::Resources res(root.string());
  ve::Resources* old = app.engine().Get<ve::Resources>();
  app.engine().Set<ve::Resources>(&res);
  MusicLoop& there = vellora::AddMusicLoop(app.engine(), "Music/placeholder", [] { return true; });
  MusicLoop& missing = vellora::AddMusicLoop(app.engine(), "Music/no_such_loop", [] { return true; });
  // Effects: the mastered one where it is packaged, the older one otherwise.
  WriteWav(root / "Sfx" / "block.wav");
  auto old_only = vellora::FirstClip(app.engine(), {"Sfx/land", "Sfx/block"});
  WriteWav(root / "Sfx" / "land.wav");
  auto both = vellora::FirstClip(app.engine(), {"Sfx/land", "Sfx/block"});
  auto none = vellora::FirstClip(app.engine(), {"Sfx/no_such_effect"});
  app.engine().Set<ve::Resources>(old);
  ASSERT_NE(old_only, nullptr);
  ASSERT_NE(both, nullptr);
  EXPECT_NE(both, old_only);
  EXPECT_EQ(none, nullptr);
  app.Frames(2);
  ASSERT_NE(there.source()->clip(), nullptr);
  EXPECT_EQ(there.source()->bus(), ve::AudioBus::Music);
  EXPECT_TRUE(there.source()->loop());
  EXPECT_TRUE(there.playing());
  EXPECT_EQ(missing.source()->clip(), nullptr);
  EXPECT_FALSE(missing.playing());
  EXPECT_FALSE(missing.source()->isPlaying());
}

// Jump Tap as the example of the five: they are wired the same way.
TEST(MusicLoop, PlaysThroughARoundDipsUnderEffectsAndStopsOnTheEndPanel) {
  TestApp app(TestApp::Options::WithoutPixels());
  ASSERT_TRUE(app.Load("GM2"));
  ve::GameObject* game_music = app.engine().FindAny("Music");
  ve::GameObject* end_music = app.engine().FindAny("EndMusic");
  ASSERT_TRUE(game_music && end_music);
  auto* music = game_music->GetComponent<MusicLoop>();
  auto* result_music = end_music->GetComponent<MusicLoop>();
  ASSERT_TRUE(music && result_music);
  music->SetClip(Tone(2.0));
  result_music->SetClip(Tone(2.0));
  auto* ctrl = app.engine().FindComponent<vellora::JTControl>();
  app.Advance(0.3);
  EXPECT_TRUE(music->playing()) << "the ready screen has its music";
  EXPECT_TRUE(music->source()->isPlaying());
  app.TapAt({360, 1000});  // the jump sound
  app.Advance(0.1);
  EXPECT_LT(music->level(), 0.7f) << "lowered under the effect";
  app.Advance(1.5);
  EXPECT_NEAR(music->level(), 1.0f, 0.1f);
  app.Advance(3.0);  // fallen out of view: the end panel
  ASSERT_TRUE(app.Shown("_Over"));
  EXPECT_FALSE(music->playing());
  EXPECT_FALSE(music->source()->isPlaying());
  EXPECT_TRUE(result_music->playing()) << "the result has the hub's theme, not silence";
  EXPECT_EQ(result_music->source()->bus(), ve::AudioBus::Music);
  ctrl->clickRetry();
  app.Advance(0.2);
  EXPECT_TRUE(music->playing()) << "the next round has it again";
  EXPECT_FALSE(result_music->playing());
}

MusicLoop* HubMusic(TestApp& app) {
  MusicLoop* music = nullptr;
  app.engine().ForEachObject([&](ve::GameObject& o) {
    if (auto* m = o.GetComponent<MusicLoop>()) music = m;
  });
  return music;
}

// The hub's loop plays only on a visit that greets with a song, once the
// song is over, and only while the player keeps it on: the first visits
// (and every locked one) stay silent.
TEST(MusicLoop, TheHubPlaysOnlyAfterTheGreetingSongAndOnlyWhenChosen) {
  struct Case {
    const char* what;
    bool unlocked;
    int open_count;  // saved visits before this one
    int hub_music;   // -1: never set (the default)
    bool greets, loops;
  } cases[] = {
      {"first launch, locked", false, 0, -1, false, false},
      {"first unlocked visit", true, 0, -1, false, false},
      {"third unlocked visit", true, 2, -1, false, false},
      {"fourth unlocked visit", true, 3, -1, true, true},
      {"fourth visit, music turned off", true, 3, 0, true, false},
      {"tenth visit, music turned on", true, 9, 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestApp app(TestApp::Options::WithoutPixels());
    app.store().SetInt("PolicyAccept", 1000);
    if (c.unlocked) app.store().SetInt("GameIsUnlocked", 1);
    app.store().SetInt("OpenCount", c.open_count);
    if (c.hub_music >= 0) vellora::SetChoice(app.store(), vellora::Choice::HubMusic, c.hub_music == 1);
    ASSERT_TRUE(app.Load("Home"));
    app.Frames(2);
    if (app.Shown("DailyDialog")) app.Tap("BtnCloseDaily");
    MusicLoop* music = HubMusic(app);
    ASSERT_NE(music, nullptr);
    EXPECT_TRUE(music->pauseWhenUnwanted);
    music->SetClip(Tone(2.0));
    auto* own = app.Find("HomeControl")->GetComponent<ve::AudioSource>();
    app.Advance(0.2);
    ASSERT_TRUE(app.Shown("_CTNMain"));
    EXPECT_EQ(own->isPlaying(), c.greets);
    EXPECT_FALSE(music->playing()) << "nothing over the greeting, nothing on a silent visit";
    if (c.greets) {
      // Cut the greeting short: the loop follows it.
      own->Stop();
      app.Advance(0.2);
    } else {
      app.Advance(1.0);
    }
    EXPECT_EQ(music->playing(), c.loops);
    if (!c.loops) continue;
    // Another clip on the hub's own source pauses it again.
    own->SetClip(Tone(0.5));
    own->Play();
    app.Advance(0.1);
    EXPECT_FALSE(music->playing());
    EXPECT_TRUE(music->source()->isPaused());
    app.Advance(0.8);
    EXPECT_TRUE(music->playing());
    // Turned off in the settings: silent at once.
    vellora::SetChoice(app.store(), vellora::Choice::HubMusic, false);
    app.Advance(0.1);
    EXPECT_FALSE(music->playing());
  }
}

}  // namespace
