// The settings panel on the hub: volumes, mute and the rhythm offset saved
// and applied at once and at the next start; reset progress behind a
// confirmation.
#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include "core/game_settings.h"
#include "engine/audio/audio.h"
#include "engine/input/input.h"
#include "engine/store/store.h"
#include "engine/ui/alerts.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"
#include "hub/settings_panel.h"
#include "hub_fixture.h"

namespace {

using namespace hubtest;
using vellora::SoundSettings;

vellora::SettingsPanel* Panel(TestApp& app) { return app.engine().FindComponent<vellora::SettingsPanel>(true); }

void OpenSettings(TestApp& app) {
  OpenHub(app);
  CloseDaily(app);
  ASSERT_TRUE(app.Tap("BtnSettings"));
  app.Frames(1);
  ASSERT_TRUE(app.Shown("_SettingsPanel"));
}

TEST(SettingsPanel, ChangesAreSavedAppliedAtOnceAndAtTheNextStart) {
  TestApp app;
  SeedPlayer(app, true);
  OpenSettings(app);
  EXPECT_EQ(app.Text("MusicSliderValue"), "100%");
  EXPECT_EQ(app.Text("BtnMute"), "Sound: on");

  // A tap a quarter of the way along the music track.
  const auto at = app.ScreenCenter("MusicSlider");
  ASSERT_TRUE(at);
  auto* rt = app.Find("MusicSlider")->GetComponent<ve::RectTransform>();
  const float w = rt->ScreenRect().w;
  app.TapAt({at->x - w * 0.25f, at->y});
  app.Frames(1);
  const int music = app.store().GetInt(SoundSettings::kMusicKey, -1);
  EXPECT_NEAR(music, 25, 3);
  EXPECT_NEAR(app.app().audio().busVolume(ve::AudioBus::Music), music / 100.0f, 0.001f);
  EXPECT_EQ(app.Text("MusicSliderValue"), std::to_string(music) + "%");

  Panel(app)->effectsSlider->SetValue(60);
  EXPECT_EQ(app.store().GetInt(SoundSettings::kEffectsKey, -1), 60);
  EXPECT_FLOAT_EQ(app.app().audio().busVolume(ve::AudioBus::Effects), 0.6f);

  ASSERT_TRUE(app.Tap("BtnMute"));
  EXPECT_EQ(app.Text("BtnMute"), "Sound: off");
  EXPECT_TRUE(app.app().audio().muted());
  EXPECT_EQ(app.store().GetInt(SoundSettings::kMutedKey, -1), 1);

  struct Case {
    float slider;
    int saved;
    const char* shown;
  } offsets[] = {{123, 120, "+120 ms"}, {-47, -50, "-50 ms"}, {0, 0, "0 ms"}, {300, 300, "+300 ms"}};
  for (const Case& c : offsets) {
    Panel(app)->offsetSlider->SetValue(c.slider);
    EXPECT_EQ(app.store().GetInt(SoundSettings::kBeatOffsetKey, 999), c.saved) << c.slider;
    EXPECT_EQ(app.Text("OffsetSliderValue"), c.shown);
  }

  // Escape closes the panel, as it closes the other dialogs.
  app.PressKey(SDLK_ESCAPE);
  EXPECT_FALSE(app.Shown("_SettingsPanel"));

  // The next start applies the saved choice before any scene plays.
  app.Restart();
  EXPECT_TRUE(app.app().audio().muted());
  EXPECT_NEAR(app.app().audio().busVolume(ve::AudioBus::Music), music / 100.0f, 0.001f);
  EXPECT_FLOAT_EQ(app.app().audio().busVolume(ve::AudioBus::Effects), 0.6f);
  OpenSettings(app);
  EXPECT_EQ(app.Text("OffsetSliderValue"), "+300 ms");
  EXPECT_EQ(app.Text("BtnMute"), "Sound: off");
}

// What a crash would leave: the saved file read by a second store.
int MusicOnDisk(TestApp& app) {
  ve::Store disk;
  EXPECT_TRUE(disk.Open(app.dataDir() + "/data/saved.db"));
  return disk.GetInt(SoundSettings::kMusicKey, -1);
}

TEST(SettingsPanel, ADragIsAppliedAtEveryStepAndWrittenWhenTheFingerLifts) {
  TestApp app;
  SeedPlayer(app, true);
  OpenSettings(app);
  const auto at = app.ScreenCenter("MusicSlider");
  ASSERT_TRUE(at);
  const float w = app.Find("MusicSlider")->GetComponent<ve::RectTransform>()->ScreenRect().w;
  auto& input = app.app().input();
  const int before = MusicOnDisk(app);

  // Down near the left end, then along to the right in steps.
  input.InjectPointerDown({at->x - w * 0.4f, at->y});
  app.Frames(1);
  int last = Panel(app)->current().music;
  for (float f = -0.3f; f <= 0.31f; f += 0.1f) {
    input.InjectPointerMove({at->x + w * f, at->y});
    app.Frames(1);
    const int now = Panel(app)->current().music;
    EXPECT_GT(now, last) << f;
    EXPECT_NEAR(app.app().audio().busVolume(ve::AudioBus::Music), now / 100.0f, 0.001f) << f;
    EXPECT_EQ(app.Text("MusicSliderValue"), std::to_string(now) + "%");
    last = now;
  }
  EXPECT_EQ(MusicOnDisk(app), before);  // nothing written while the finger moves
  input.InjectPointerUp({at->x + w * 0.3f, at->y});
  app.Frames(1);
  EXPECT_NEAR(last, 80, 3);
  EXPECT_EQ(MusicOnDisk(app), last);  // on disk the moment it is let go

  // Escape in the middle of a drag closes the panel and keeps the value.
  input.InjectPointerDown({at->x - w * 0.3f, at->y});
  app.Frames(1);
  input.InjectPointerMove({at->x - w * 0.2f, at->y});
  app.Frames(1);
  const int mid = Panel(app)->current().music;
  EXPECT_NEAR(mid, 30, 3);
  app.PressKey(SDLK_ESCAPE);
  EXPECT_FALSE(app.Shown("_SettingsPanel"));
  EXPECT_EQ(MusicOnDisk(app), mid);
  input.InjectPointerUp({at->x - w * 0.2f, at->y});
  app.Frames(1);
  EXPECT_EQ(MusicOnDisk(app), mid);
}

TEST(SettingsPanel, SavedValuesOutOfRangeAreBounded) {
  TestApp app;
  app.store().SetInt(SoundSettings::kMusicKey, 500);
  app.store().SetInt(SoundSettings::kEffectsKey, -20);
  app.store().SetInt(SoundSettings::kBeatOffsetKey, -100000);
  const SoundSettings s = SoundSettings::Load(app.store());
  EXPECT_EQ(s.music, 100);
  EXPECT_EQ(s.effects, 0);
  EXPECT_EQ(s.beatOffsetMs, -SoundSettings::kMaxOffsetMs);
}

// The reset asks first, its "Reset" drawn as the button that deletes; then
// every progress key is gone (not zeroed: a game shows what a new player
// sees), the leaderboard bests too, while consent, flowers, lives, missions
// and settings stay.
TEST(SettingsPanel, ResetProgressAsksFirstRemovesProgressAndKeepsConsentAndSettings) {
  TestApp app;
  SeedPlayer(app, true);
  const char* progress[] = {"Leaderboard3", "BestStarOfTheGame3", "UnlockGameProgress", "EyesNoseLipsProgress",
                            "GamesPlayed3", "OpenCount", "FeelBeatClassic2", "DesktopLeaderboard.Leaderboard3"};
  for (const char* k : progress) app.store().SetInt(k, 20);
  app.store().SetString("RecentScores3", "4,20");
  const char* kept[] = {SoundSettings::kMusicKey.c_str(), "CashSave", "KeyLivesLeft", "TheLastRewardOrder",
                        "ShowAnswerAfterMiss", "SmoothControls", "HubMusic", "AngleJumpBestInPoints"};
  for (const char* k : kept) app.store().SetInt(k, 1);
  app.store().Flush();
  OpenSettings(app);

  ASSERT_TRUE(app.Tap("BtnResetProgress"));
  ASSERT_TRUE(app.alerts().Current());
  EXPECT_EQ(app.alerts().Current()->title, "Reset progress?");
  EXPECT_EQ(app.alerts().Current()->buttons, (std::vector<std::string>{"Reset", "Cancel"}));
  EXPECT_EQ(app.alerts().Current()->destructive, 0) << "Reset must not look like Cancel";
  app.alerts().Press(1);  // Cancel
  app.Frames(2);
  EXPECT_EQ(app.store().GetInt("Leaderboard3", 0), 20);
  EXPECT_TRUE(app.Shown("_SettingsPanel"));

  ASSERT_TRUE(app.Tap("BtnResetProgress"));
  app.alerts().Press(0);
  app.Frames(3);
  for (const char* key : progress) EXPECT_FALSE(app.store().HasKey(key)) << key;
  EXPECT_FALSE(app.store().HasKey("RecentScores3"));
  EXPECT_FALSE(app.store().HasKey("GameIsUnlocked"));
  EXPECT_EQ(app.store().GetInt("PolicyAccept", 0), 1000);
  for (const char* k : kept) EXPECT_EQ(app.store().GetInt(k, 0), 1) << k;
  // Back on a hub that is locked again, with the quiz entry up.
  app.Frames(5);
  EXPECT_EQ(app.engine().activeSceneName(), "Home");
  EXPECT_FALSE(app.Shown("_SettingsPanel"));
  EXPECT_TRUE(app.Shown("_UnlockGame"));
  EXPECT_FALSE(Hub(app)->allGameUnlocked);
  // Gone from the file as well: the next start finds a new player's progress.
  app.Restart();
  for (const char* key : progress) EXPECT_FALSE(app.store().HasKey(key)) << key;
  EXPECT_FALSE(app.store().HasKey("RecentScores3"));
  EXPECT_EQ(app.store().GetInt("CashSave", 0), 1);
}

// Each choice is a toggle that starts at its default, is saved at once and
// read again at the next start.
TEST(SettingsPanel, ChoicesStartAtTheirDefaultsAndAreSaved) {
  TestApp app;
  SeedPlayer(app, true);
  OpenSettings(app);
  const struct {
    vellora::Choice id;
    const char* button;
    const char* off;
    const char* on;
    bool by_default;
  } cases[] = {
      {vellora::Choice::ShowAnswer, "BtnChoiceShowAnswerAfterMiss", "Show the answer after a miss: Off",
       "Show the answer after a miss: On", false},
      {vellora::Choice::HubMusic, "BtnChoiceHubMusic", "Hub music: Off", "Hub music: On", true},
      {vellora::Choice::SmoothControls, "BtnChoiceSmoothControls", "Smooth controls: Off", "Smooth controls: On",
       false},
      {vellora::Choice::BackToGroup, "BtnChoiceBackToGroup", "Back to the game's group: Off",
       "Back to the game's group: On", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vellora::ChoiceOn(&app.store(), c.id), c.by_default) << c.button;
    EXPECT_FALSE(app.store().HasKey(vellora::ChoiceInfo(c.id).key)) << "nothing saved until chosen";
    EXPECT_EQ(app.Text(c.button), c.by_default ? c.on : c.off);
    ASSERT_TRUE(app.Tap(c.button));
    EXPECT_EQ(app.Text(c.button), c.by_default ? c.off : c.on);
    EXPECT_EQ(vellora::ChoiceOn(&app.store(), c.id), !c.by_default);
  }
  app.Restart();
  for (const auto& c : cases) EXPECT_EQ(vellora::ChoiceOn(&app.store(), c.id), !c.by_default) << c.button;
  OpenSettings(app);
  for (const auto& c : cases) EXPECT_EQ(app.Text(c.button), c.by_default ? c.off : c.on);
}

TEST(SettingsPanel, Screens) {
  TestApp app;
  SeedPlayer(app, true);
  OpenSettings(app);
  EXPECT_TRUE(app.Screenshot("hub_settings.png"));
  ASSERT_TRUE(app.Tap("BtnResetProgress"));
  app.Draw();
  app.Frames(30);
  EXPECT_TRUE(app.Screenshot("hub_settings_reset.png"));
}

}  // namespace
