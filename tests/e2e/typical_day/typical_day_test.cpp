// A typical day, end to end: the hub makes the day's missions and opens
// the dialog; the player takes the Song Guess mission, plays a 30-second
// round from a scripted list of answers, earns two stars, goes home, opens
// the completed mission's reward photo from the content server and saves it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "app/headless/test_app.h"
#include "core/my_common.h"
#include "economy/daily_display.h"
#include "economy/daily_mission.h"
#include "engine/core/engine.h"
#include "engine/platform/recording_services.h"
#include "engine/store/store.h"
#include "engine/ui/alerts.h"
#include "engine/ui/graphics.h"
#include "engine/ui/widgets.h"
#include "games/quiz/song_guess/song_guess.h"
#include "hub/end_game.h"
#include "widgets/score_combo.h"

namespace {
using vellora::MyCommon;
using vellora::TestApp;
namespace fs = std::filesystem;

vellora::DailyMission* Missions(TestApp& app) {
  ve::GameObject* o = app.engine().FindAny(MyCommon::_DailyMissionName);
  return o ? o->GetComponent<vellora::DailyMission>() : nullptr;
}

// A returning player: consent given, the entrance quiz passed.
std::unique_ptr<TestApp> HubOnANewDay(uint64_t seed, const std::string& server) {
  TestApp::Options o;
  o.seed = seed;
  o.software_video = false;
  o.content_url = server;
  auto app = std::make_unique<TestApp>(o);
  app->store().SetInt("PolicyAccept", 1000);
  app->store().SetInt("GameIsUnlocked", 1);
  app->store().Flush();
  if (!app->Load("Home")) return nullptr;
  app->Frames(2);
  return app;
}

int OrderOf(vellora::DailyMission& dm, int game) {
  for (int i = 0; i < vellora::DailyMission::amountOfMission; ++i)
    if (dm.myMissionGameID[i] == game) return i;
  return -1;
}

// Runs frames until done() or the real-time budget is spent (the download
// is real HTTP on the loopback).
template <class F>
bool FramesUntil(TestApp& app, F done, int max_frames = 2000) {
  for (int i = 0; i < max_frames; ++i) {
    if (done()) return true;
    app.Frames(1);
    usleep(2000);
  }
  return done();
}

TEST(TypicalDay, SongGuessMissionToSavedRewardPhoto) {
  vellora::LocalContentServer server;
  ASSERT_TRUE(server.ok()) << "content-server missing in the build folder";

  // Seed the random source so that Song Guess is one of the day's missions.
  std::unique_ptr<TestApp> app;
  int order = -1;
  for (uint64_t seed = 1; seed < 60 && order < 0; ++seed) {
    app = HubOnANewDay(seed, server.url());
    ASSERT_TRUE(app) << "no Home scene";
    vellora::DailyMission* dm = Missions(*app);
    ASSERT_NE(dm, nullptr) << "the hub made no daily missions";
    order = OrderOf(*dm, 5);
  }
  ASSERT_GE(order, 0);
  TestApp& a = *app;
  a.adverts().SetInterstitialReady(true);
  EXPECT_EQ(a.store().GetString("LastDayMissionsCreated", ""), "20261223");
  ASSERT_TRUE(a.Shown("DailyDialog"));

  // The mission takes the player into the game.
  const std::string mission = "Mission" + std::to_string(order);
  ASSERT_TRUE(a.Tap(mission));
  a.Advance(0.5);
  ASSERT_EQ(a.engine().activeSceneName(), "GM5");
  EXPECT_EQ(MyCommon::Get().playingGame, 5);

  // Play: a scripted list of answers, each after a moment of listening.
  ASSERT_TRUE(a.Tap("Play"));
  auto* quiz = a.engine().FindComponent<vellora::SongQuiz>();
  auto* combo = a.engine().FindComponent<vellora::ScoreCombo>();
  ASSERT_TRUE(quiz && combo);
  const std::string script = "RRRRRRRRRRWRRRRRRRRRRWRRRRRRRRWW";
  size_t next = 0;
  while (quiz->wePlaying) {
    for (int f = 0; f < 120 && quiz->wePlaying; ++f) a.Frames(1);  // listening
    if (!quiz->wePlaying || !quiz->canPick) continue;
    int right = 0;
    for (int i = 0; i < 4; ++i)
      if (quiz->_OptionsText[i] == quiz->_CorrectName) right = i;
    const bool pick_right = next < script.size() && script[next] == 'R';
    ++next;
    a.Tap("Answer" + std::to_string(pick_right ? right : (right + 2) % 4));
  }
  // "onTimeUp" has hidden the play screen; the panel follows 0.4 s later.
  EXPECT_FALSE(a.Shown("_PlayUI"));
  EXPECT_FALSE(a.Shown("_Over"));
  a.Advance(0.45);
  ASSERT_TRUE(a.Shown("_Over"));
  const int score = combo->theScore;
  ASSERT_GE(score, 25);
  ASSERT_LE(score, 59);
  auto* panel = a.engine().FindComponent<vellora::EndGame>();
  int earned = 0;
  for (auto* s : panel->_Stars) earned += s->color == panel->CLForStar[1];
  EXPECT_EQ(earned, 2);
  EXPECT_EQ(a.Text("_TxtEndScore"), "score: " + std::to_string(score));
  EXPECT_EQ(a.Text("_TxtEndBest"), "new best score");
  EXPECT_EQ(a.store().GetInt("Leaderboard5", -1), score);
  EXPECT_EQ(a.store().GetInt("BestStarOfTheGame5", -1), 2);
  ASSERT_FALSE(a.leaderboards().reports.empty());
  EXPECT_EQ(a.leaderboards().reports.back(), (std::pair<std::string, int32_t>{"Leaderboard5", score}));
  EXPECT_TRUE(a.Shown("_DLCompletion"));
  EXPECT_EQ(a.store().GetString("LastDayICompleted" + std::to_string(order), ""), "20261223");
  // The interstitial shows 0.2 s after the panel was filled.
  a.Advance(0.2);
  EXPECT_EQ(a.adverts().interstitials_shown, 1);
  a.adverts().CloseAdvert();

  // Home; the dialog now shows the mission complete.
  ASSERT_TRUE(a.Tap("BtnHome"));
  a.Advance(0.5);
  ASSERT_EQ(a.engine().activeSceneName(), "Home");
  if (!a.Shown("DailyDialog")) {
    ASSERT_TRUE(a.Tap("BtnDaily"));
  }
  a.Frames(2);
  ASSERT_TRUE(a.Shown("DailyDialog"));
  EXPECT_TRUE(Missions(a)->myCompletion[order]);
  auto* dialog = a.engine().FindComponent<vellora::DailyDisplay>(true);
  ASSERT_NE(dialog, nullptr);
  ASSERT_NE(dialog->_txtHints[order], nullptr);
  EXPECT_EQ(dialog->_txtHints[order]->text, "Done! Tap to open your photo");

  // Tapping it downloads the next reward photo of the cycle; the player saves it.
  ASSERT_TRUE(a.Tap(mission));
  EXPECT_EQ(a.store().GetInt("TheLastRewardOrder", -1), 0);
  EXPECT_NE(a.store().GetString("MissionReward" + std::to_string(order), "").find("/vellora/rewards/rw0.jpg"),
            std::string::npos);
  ve::GameObject* save = a.Find("BtnSavePhoto");
  ASSERT_NE(save, nullptr);
  ASSERT_TRUE(FramesUntil(a, [&] { return save->GetComponent<ve::Button>()->interactable; }));
  EXPECT_FALSE(a.alerts().IsShowing());
  ASSERT_TRUE(a.Tap("BtnSavePhoto"));
  ASSERT_NE(a.alerts().Current(), nullptr);
  EXPECT_EQ(a.alerts().Current()->title, "Completed");
  size_t saved = 0;
  std::error_code ec;
  for (const auto& f : fs::directory_iterator(a.picturesDir(), ec)) saved += f.path().extension() == ".jpg";
  EXPECT_EQ(saved, 1u);
}

}  // namespace
