// The shared result panel: best score and stars kept per game, the report
// to the game's board, the daily-mission badge, the delayed interstitial.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "games/play_allocs.h"

#include "app/headless/test_app.h"
#include "core/my_common.h"
#include "economy/ads_network.h"
#include "economy/daily_mission.h"
#include "engine/core/engine.h"
#include "engine/platform/recording_services.h"
#include "engine/store/store.h"
#include "engine/ui/builder.h"
#include "engine/ui/rect_transform.h"
#include "hub/end_game.h"
#include "hub/end_game_view.h"

namespace {
using vellora::EndGame;
using vellora::TestApp;

constexpr const char* kToday = "20261223";

class EndPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    app.engine().RegisterScene("PanelProbe", 61, [this](ve::Engine& e) {
      ve::GameObject& canvas = ve::ui::NewCanvas(e, "Canvas");
      ve::GameObject& over = ve::ui::NewElement(e, "_Over", canvas, ve::ui::Fill());
      auto view = vellora::BuildEndGamePanel(e, over, "Probe", true);
      view.panel->replay = [this] { ++replays; };
      panel = view.panel;
    });
    app.engine().RegisterScene("Elsewhere", 62, [](ve::Engine& e) { e.CreateObject("Nothing"); });
  }

  // The hub's persistent objects, with today's missions on the given games.
  void MakePersistent(std::array<int, 3> missions) {
    for (int i = 0; i < 3; ++i) app.store().SetInt("MissionGameID_" + std::to_string(i), missions[i]);
    app.store().SetString("LastDayMissionsCreated", kToday);
    ve::Engine& e = app.engine();
    ve::GameObject& ads = e.CreateObject(vellora::MyCommon::_AdObjectName);
    ads.AddComponent<vellora::AdsNetwork>();
    e.DontDestroyOnLoad(ads);
    ve::GameObject& dm = e.CreateObject(vellora::MyCommon::_DailyMissionName);
    missions_ = &dm.AddComponent<vellora::DailyMission>();
    e.DontDestroyOnLoad(dm);
    missions_->CallInit();
    missions_->NewMissionsForToday();
  }

  void Open(int game) {
    vellora::MyCommon::Get().playingGame = game;
    ASSERT_TRUE(app.Load("PanelProbe"));
    app.Frames(1);
  }

  int EarnedStars() const {
    int n = 0;
    for (auto* s : panel->_Stars) n += s->color == panel->CLForStar[1];
    return n;
  }
  bool BadgeShown() const { return panel->_DLCompletion->activeSelf(); }

  TestApp app;
  EndGame* panel = nullptr;
  vellora::DailyMission* missions_ = nullptr;
  int replays = 0;
};

TEST_F(EndPanel, FirstResultIsSavedReportedAndCompletesTheMission) {
  MakePersistent({7, 3, 1});
  Open(3);
  panel->showTheOver(20);
  EXPECT_EQ(app.Text("_TxtEndScore"), "score: 20");
  EXPECT_EQ(app.Text("_TxtEndBest"), "new best score");
  EXPECT_EQ(EarnedStars(), 2);
  EXPECT_EQ(app.store().GetInt("Leaderboard3", -1), 20);
  EXPECT_EQ(app.store().GetInt("BestStarOfTheGame3", -1), 2);
  ASSERT_EQ(app.leaderboards().reports.size(), 1u);
  EXPECT_EQ(app.leaderboards().reports[0], (std::pair<std::string, int32_t>{"Leaderboard3", 20}));
  EXPECT_TRUE(BadgeShown());
  EXPECT_EQ(app.store().GetString("LastDayICompleted1", ""), kToday);
  EXPECT_TRUE(missions_->myCompletion[1]);

  // The same two-star result again shows the badge again; nothing new is saved.
  panel->showTheOver(20);
  EXPECT_TRUE(BadgeShown());
  EXPECT_EQ(app.leaderboards().reports.size(), 1u);

  app.Tap("BtnLeaderboard");
  ASSERT_EQ(app.leaderboards().shown.size(), 1u);
  EXPECT_EQ(app.leaderboards().shown[0], "Leaderboard3");
  app.Tap("Play again");
  EXPECT_EQ(replays, 1);
}

TEST_F(EndPanel, EqualScoreIsNoNewBest) {
  app.store().SetInt("Leaderboard3", 20);
  app.store().SetInt("BestStarOfTheGame3", 3);
  Open(3);
  panel->showTheOver(20);
  EXPECT_EQ(app.Text("_TxtEndBest"), "best: 20");
  EXPECT_EQ(app.store().GetInt("Leaderboard3", -1), 20);
  EXPECT_EQ(app.store().GetInt("BestStarOfTheGame3", -1), 3);
  EXPECT_TRUE(app.leaderboards().reports.empty());
  EXPECT_EQ(EarnedStars(), 2);  // the stars still rate this result
}

TEST_F(EndPanel, NoScoreChangesNothingButStillAsksForTheAdvert) {
  MakePersistent({3, 4, 5});
  app.adverts().SetInterstitialReady(true);
  app.store().SetInt("Leaderboard3", 12);
  Open(3);
  panel->showTheOver(0);
  EXPECT_EQ(app.Text("_TxtEndScore"), "NO SCORE");
  EXPECT_EQ(app.Text("_TxtEndBest"), "best: 12");
  EXPECT_EQ(EarnedStars(), 0);
  EXPECT_FALSE(BadgeShown());
  EXPECT_FALSE(app.store().HasKey("BestStarOfTheGame3"));
  EXPECT_NE(app.store().GetString("LastDayICompleted0", ""), kToday);
  EXPECT_TRUE(app.leaderboards().reports.empty());
  // The advert waits 0.2 s on the persistent object, so leaving the scene
  // in between does not lose it.
  app.Advance(0.1);
  EXPECT_EQ(app.adverts().interstitials_shown, 0);
  ASSERT_TRUE(app.Load("Elsewhere"));
  app.Advance(0.15);
  EXPECT_EQ(app.adverts().interstitials_shown, 1);
}

TEST_F(EndPanel, NoScoreAfterAResultOnTheSamePanelShowsNoStarsOrBadge) {
  // An on-the-spot replay reuses the panel: a two-star mission result, then nothing.
  MakePersistent({3, 4, 5});
  Open(3);
  panel->showTheOver(20);
  ASSERT_EQ(EarnedStars(), 2);
  ASSERT_TRUE(BadgeShown());
  panel->showTheOver(0);
  EXPECT_EQ(app.Text("_TxtEndScore"), "NO SCORE");
  EXPECT_EQ(app.Text("_TxtEndBest"), "best: 20");
  EXPECT_EQ(EarnedStars(), 0);
  EXPECT_FALSE(BadgeShown());
  // Only the display changes: the saved best and the mission stay.
  EXPECT_EQ(app.store().GetInt("Leaderboard3", -1), 20);
  EXPECT_EQ(app.store().GetInt("BestStarOfTheGame3", -1), 2);
  EXPECT_TRUE(missions_->myCompletion[0]);
  EXPECT_EQ(app.leaderboards().reports.size(), 1u);
}

TEST_F(EndPanel, OneStarNeverCompletesAMission) {
  MakePersistent({3, 4, 5});
  Open(3);
  panel->showTheOver(5);
  EXPECT_EQ(EarnedStars(), 1);
  EXPECT_FALSE(BadgeShown());
  EXPECT_NE(app.store().GetString("LastDayICompleted0", ""), kToday);
  EXPECT_EQ(app.store().GetInt("Leaderboard3", -1), 5);  // still a new best
}

TEST_F(EndPanel, StarsFollowEachGamesThresholds) {
  struct Case {
    int game, score, stars;
  } cases[] = {{8, 7, 2}, {8, 14, 3}, {8, 2, 0}, {5, 25, 2}, {5, 59, 2}, {5, 60, 3}, {4, 34999, 0}, {0, 45, 3}};
  for (const Case& c : cases) {
    Open(c.game);
    panel->showTheOver(c.score);
    EXPECT_EQ(EarnedStars(), c.stars) << "game " << c.game << " score " << c.score;
    EXPECT_EQ(panel->ldbID, "Leaderboard" + std::to_string(c.game));
  }
}

TEST_F(EndPanel, WorksWithoutTheHubsObjects) {
  app.adverts().SetInterstitialReady(true);
  Open(8);
  panel->showTheOver(7);
  EXPECT_EQ(EarnedStars(), 2);
  EXPECT_FALSE(BadgeShown());
  EXPECT_EQ(app.store().GetInt("Leaderboard8", -1), 7);
  app.Advance(0.5);
  EXPECT_EQ(app.adverts().interstitials_shown, 0);
  EXPECT_TRUE(app.adverts().calls.empty());
}

// Every game over with a score counts; the plot keeps the last ten, oldest
// on the left, and is saved. A round with no score changes no saved value:
// neither the count nor the plot.
TEST_F(EndPanel, RecordsGamesPlayedAndTheLastTenScores) {
  Open(6);
  const int scores[12] = {3, 0, 5, 9, 2, 7, 1, 4, 8, 6, 10, 12};
  for (int v : scores) panel->showTheOver(v);
  EXPECT_EQ(app.Text("_TxtPlayed"), "games played: 11");
  EXPECT_EQ(EndGame::GamesPlayed(6), 11);
  EXPECT_EQ(EndGame::RecentScores(6), (std::vector<int>{5, 9, 2, 7, 1, 4, 8, 6, 10, 12}));
  EXPECT_EQ(EndGame::GamesPlayed(5), 0);  // per game
  auto height = [&](int i) {
    return panel->_RecentBars[static_cast<size_t>(i)]->gameObject().GetComponent<ve::RectTransform>()->sizeDelta.y;
  };
  EXPECT_FLOAT_EQ(height(9), panel->recentBarHeight);  // 12 is the highest
  EXPECT_FLOAT_EQ(height(0), panel->recentBarHeight * 5 / 12);
  EXPECT_LT(height(4), height(2));  // 1 below 2

  Open(6);  // a new panel reads the saved record
  ASSERT_TRUE(app.store().Flush());
  for (int v : {0, -3}) {
    panel->showTheOver(v);
    EXPECT_EQ(app.Text("_TxtEndScore"), "NO SCORE");
    EXPECT_EQ(app.Text("_TxtPlayed"), "games played: 11") << "shown as it stands";
    EXPECT_FALSE(app.store().HasPendingChanges()) << "nothing written for " << v;
  }
  EXPECT_EQ(EndGame::GamesPlayed(6), 11);
  EXPECT_EQ(EndGame::RecentScores(6).back(), 12);

  // A zero saved by an older build still shows as a sliver on the plot.
  app.store().SetString("RecentScores7", "4,0");
  Open(7);
  panel->showTheOver(0);
  auto* last = panel->_RecentBars[EndGame::kRecentCount - 1];
  EXPECT_TRUE(last->gameObject().activeSelf());
  EXPECT_GT(height(9), 0);
  EXPECT_EQ(last->color, panel->latestColor);
}

// Recent scores far under the all-time best still read apart: the plot is
// scaled to the ten games shown, and every bar has its number under it.
TEST_F(EndPanel, RecentPlotIsScaledToItsGamesAndNumbered) {
  app.store().SetInt("Leaderboard6", 80);
  app.store().SetString("RecentScores6", "1,2,3,4");
  Open(6);
  panel->showTheOver(5);
  auto height = [&](int i) {
    return panel->_RecentBars[static_cast<size_t>(i)]->gameObject().GetComponent<ve::RectTransform>()->sizeDelta.y;
  };
  EXPECT_FLOAT_EQ(height(9), panel->recentBarHeight) << "5 is the highest of these games";
  EXPECT_FLOAT_EQ(height(5), panel->recentBarHeight / 5);
  for (int i = 5; i < 9; ++i) EXPECT_LT(height(i), height(i + 1));
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(panel->_RecentValues[static_cast<size_t>(i)]->gameObject().activeSelf());
  for (int i = 5; i < 10; ++i) {
    ASSERT_TRUE(panel->_RecentValues[static_cast<size_t>(i)]->gameObject().activeSelf());
    EXPECT_EQ(panel->_RecentValues[static_cast<size_t>(i)]->text, std::to_string(i - 4));
  }
  app.Advance(2.0);  // the stars and the badge have come in
  EXPECT_TRUE(app.Screenshot("end_panel_recent_plot.png"));
}

TEST(EndPanelNumbers, ShortFormsFitUnderABar) {
  const std::pair<int, const char*> cases[] = {{0, "0"},       {7, "7"},       {999, "999"},      {1000, "1.0k"},
                                               {4250, "4.2k"}, {56000, "56k"}, {999999, "999k"}, {1200000, "1.2M"},
                                               {35000000, "35M"}, {-3, "0"}};
  for (auto [v, want] : cases) {
    char buf[12];
    EXPECT_EQ(EndGame::ShortNumber(v, buf), want) << v;
  }
}

TEST_F(EndPanel, FewOrDamagedRecordsShowWhatTheyCan) {
  struct Case {
    const char* saved;
    std::vector<int> after_one_more;
  } cases[] = {
      {"", {4}},
      {"7,2", {7, 2, 4}},
      {"1,2,3,4,5,6,7,8,9,10,11,12,13", {5, 6, 7, 8, 9, 10, 11, 12, 13, 4}},
      {"1,x;DROP", {4}},  // not a list this panel wrote: start again
      {"99999999999999999999", {999999999, 4}},
  };
  for (const Case& c : cases) {
    app.store().SetString("RecentScores2", c.saved);
    Open(2);
    panel->showTheOver(4);
    EXPECT_EQ(EndGame::RecentScores(2), c.after_one_more) << c.saved;
    int shown = 0;
    for (auto* b : panel->_RecentBars) shown += b->gameObject().activeSelf();
    EXPECT_EQ(shown, static_cast<int>(c.after_one_more.size())) << c.saved;
  }
}

// Without the mission badge the buttons move up into its place.
TEST_F(EndPanel, ButtonsCloseTheGapWhenNoBadgeShows) {
  MakePersistent({3, 4, 5});
  Open(3);
  panel->showTheOver(20);
  app.Frames(1);
  ASSERT_TRUE(BadgeShown());
  auto gap = [&] { return app.ScreenCenter("BtnHome")->y - app.ScreenCenter("_TxtPlayed")->y; };
  const float with_badge = gap();
  const float badge_y = app.ScreenCenter("_DLCompletion")->y;
  EXPECT_GT(app.ScreenCenter("BtnHome")->y, badge_y + 60);  // below it, not on it
  Open(6);  // not a mission today
  panel->showTheOver(20);
  app.Frames(1);
  ASSERT_FALSE(BadgeShown());
  EXPECT_NEAR(gap(), with_badge - 86, 1);
  EXPECT_NEAR(app.ScreenCenter("EndCard")->y, 630, 1);  // still centred (10 px above the middle)
}

// After the first game over of a scene, later ones (a new best, no score,
// an equal score, a full plot) make no heap allocation: the record is read
// with the scene and the lines are written into kept buffers.
TEST_F(EndPanel, LaterGameOversAllocateNothing) {
  VELLORA_SKIP_UNLESS_COUNTING();
  // A full plot saved before: the store's copy of the list is already as
  // long as any list written here.
  std::string full = "999999999";
  for (int i = 1; i < EndGame::kRecentCount; ++i) full += ",999999999";
  app.store().SetString("RecentScores3", full);
  Open(3);
  for (int v : {1, 0}) panel->showTheOver(v);  // the first writes of new keys
  const long long before = bench::AllocationsOnThisThread();
  for (int v : {30, 0, 30, 1234567890, 2, 9, 9, 9, 9, 9, 9}) panel->showTheOver(v);
  EXPECT_EQ(bench::AllocationsOnThisThread() - before, 0);
  EXPECT_EQ(app.Text("_TxtPlayed"), "games played: 11");  // the rounds with a score
  EXPECT_EQ(app.Text("_TxtEndScore"), "score: 9");
  EXPECT_EQ(app.Text("_TxtEndBest"), "best: 1234567890");
  EXPECT_EQ(app.store().GetString("RecentScores3", ""), "30,30,1234567890,2,9,9,9,9,9,9");
  EXPECT_EQ(app.store().GetInt("BestStarOfTheGame3", -1), 3);
  EXPECT_EQ(app.leaderboards().reports.back(), (std::pair<std::string, int32_t>{"Leaderboard3", 1234567890}));
}

// A game over's record, best score and best stars are written together at
// once: a second store on the saved file (what a crash would leave) finds
// them, for a new best and an equal score alike; no score leaves them as
// they were.
TEST_F(EndPanel, EveryGameOverIsOnDiskAtOnce) {
  Open(3);
  struct Case {
    int score, played, best;
    const char* recent;
  } cases[] = {{20, 1, 20, "20"}, {20, 2, 20, "20,20"}, {0, 2, 20, "20,20"}, {33, 3, 33, "20,20,33"}};
  for (const Case& c : cases) {
    panel->showTheOver(c.score);
    std::string recent;
    int played = -1, best = -1, stars = -1;
    // Written by the time the call returns, or (with a writer thread) very soon after.
    for (int i = 0; i < 200 && played != c.played; ++i) {
      if (i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ve::Store reread;
      ASSERT_TRUE(reread.Open(app.dataDir() + "/data/saved.db"));
      played = reread.GetInt("GamesPlayed3", -1);
      recent = reread.GetString("RecentScores3", "");
      best = reread.GetInt("Leaderboard3", -1);
      stars = reread.GetInt("BestStarOfTheGame3", -1);
    }
    EXPECT_EQ(played, c.played) << c.score;
    EXPECT_EQ(recent, c.recent) << c.score;
    EXPECT_EQ(best, c.best) << c.score;
    EXPECT_EQ(stars, 2) << c.score;
  }
}

}  // namespace
