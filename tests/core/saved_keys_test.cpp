// The one list of saved keys: lookups, every key a played session writes is
// in it, and the one-time upgrade of Angle Jump's bests from planets to
// points, run on a store saved by an older build.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/headless/test_app.h"
#include "core/game_settings.h"
#include "core/my_common.h"
#include "core/saved_keys.h"
#include "engine/core/engine.h"
#include "engine/store/store.h"
#include "hub/end_game.h"

namespace {
using vellora::FindSavedKey;
using vellora::TestApp;
namespace fs = std::filesystem;

TestApp::Options Fast() {
  TestApp::Options o;
  o.software_video = false;
  return o;
}

TEST(SavedKeys, EachStoredKeyFindsItsEntry) {
  const struct {
    const char* stored;
    const char* entry;  // nullptr: none
  } cases[] = {
      {"Leaderboard4", "Leaderboard"},
      {"DesktopLeaderboard.Leaderboard4", "DesktopLeaderboard."},
      {"BestStarOfTheGame9", "BestStarOfTheGame"},
      {"MissionGameID_2", "MissionGameID_"},
      {"OpenCount", "OpenCount"},
      {"ShowAnswerAfterMiss", "ShowAnswerAfterMiss"},
      {"LeaderboardOutbox", "LeaderboardOutbox"},  // not board "Outbox"
      {"LeaderboardX", nullptr},    // a per-index word takes a number
      {"Leaderboard", nullptr},     // a per-index word alone
      {"OpenCount2", nullptr},      // a whole key with more after it
      {"SomethingElse", nullptr},
  };
  for (const auto& c : cases) {
    const vellora::SavedKey* k = FindSavedKey(c.stored);
    if (!c.entry) {
      EXPECT_EQ(k, nullptr) << c.stored;
      continue;
    }
    ASSERT_NE(k, nullptr) << c.stored;
    EXPECT_STREQ(k->key, c.entry);
  }
  // Every choice's key is listed, as an added key that the reset keeps.
  for (const vellora::PlayerChoice& c : vellora::PlayerChoices()) {
    const vellora::SavedKey* k = FindSavedKey(c.key);
    ASSERT_NE(k, nullptr) << c.key;
    EXPECT_TRUE(k->added);
    EXPECT_FALSE(k->progress);
  }
}

// A session through the hub, a quiz round, an arcade round and the settings
// writes only keys the list names.
TEST(SavedKeys, APlayedSessionWritesOnlyListedKeys) {
  TestApp app(Fast());
  ASSERT_TRUE(app.Load("Home"));
  app.Frames(2);
  ASSERT_TRUE(app.Tap("Accept"));
  app.Frames(3);
  app.store().SetInt("GameIsUnlocked", 1);
  app.store().SetInt("OpenCount", 5);
  for (int visit = 0; visit < 2; ++visit) {
    ASSERT_TRUE(app.Load("Home"));
    app.Frames(3);
  }
  if (app.Shown("DailyDialog")) app.Tap("BtnCloseDaily");
  ASSERT_TRUE(app.Tap("BtnSettings"));
  ASSERT_TRUE(app.Tap("BtnChoiceSmoothControls"));
  ASSERT_TRUE(app.Tap("BtnMute"));
  ASSERT_TRUE(app.Load("GM5"));
  app.Frames(2);
  ASSERT_TRUE(app.Tap("Play"));
  ASSERT_TRUE(app.Tap("Answer0"));
  app.Advance(31);
  for (int g : {0, 4}) {
    ASSERT_TRUE(app.Load("GM" + std::to_string(g)));
    app.Advance(0.5);
    app.TapAt({600, 900});
    app.Advance(12);
  }
  app.store().Flush();
  int keys = 0;
  for (const std::string& k : app.store().KeysWithPrefix("")) {
    ++keys;
    EXPECT_NE(FindSavedKey(k), nullptr) << "saved but not listed: " << k;
  }
  EXPECT_GT(keys, 15);
  EXPECT_TRUE(app.store().HasKey("Leaderboard5") || app.store().HasKey("RecentScores0")) << "rounds were saved";
}

// A store from before the points: the bests in planets are turned into
// points once, at the first start; the marker keeps a later start from
// doing it again.
TEST(SavedKeys, AngleJumpBestsInPlanetsBecomePointsOnce) {
  const fs::path dir = fs::temp_directory_path() / ("vellora-upgrade-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "data");
  {
    ve::Store old;
    ASSERT_TRUE(old.Open((dir / "data" / "saved.db").string()));
    old.SetInt("Leaderboard4", 12);                     // twelve planets
    old.SetInt("DesktopLeaderboard.Leaderboard4", 12);  // the desktop board's copy
    old.SetInt("Leaderboard3", 12);                     // another game: untouched
    old.SetInt("PolicyAccept", 1000);
    ASSERT_TRUE(old.Flush());
  }
  TestApp::Options o = Fast();
  o.data_dir = dir.string();
  {
    TestApp app(o);
    EXPECT_EQ(app.store().GetInt("Leaderboard4", 0), 12 * vellora::kAngleJumpPointsPerPlanet);
    EXPECT_EQ(app.store().GetInt("DesktopLeaderboard.Leaderboard4", 0), 12 * vellora::kAngleJumpPointsPerPlanet);
    EXPECT_EQ(app.store().GetInt("Leaderboard3", 0), 12);
    EXPECT_EQ(app.store().GetInt(vellora::kAngleJumpPointsMarker, 0), 1);
    // A one-planet game is no longer a new best over twelve planets.
    ASSERT_TRUE(app.Load("GM4"));
    app.Frames(2);
    auto* panel = app.engine().FindComponent<vellora::EndGame>(true);
    ASSERT_NE(panel, nullptr);
    panel->showTheOver(vellora::kAngleJumpPointsPerPlanet);
    EXPECT_FALSE(panel->lastWasNewBest());
    EXPECT_EQ(app.Text("_TxtEndBest"), "best: 30000");
    EXPECT_EQ(app.store().GetInt("Leaderboard4", 0), 30000);
    // A best set afterwards is in points already; it must never be multiplied.
    app.store().SetInt("Leaderboard4", 7);
    app.store().Flush();
    app.Restart();
    EXPECT_EQ(app.store().GetInt("Leaderboard4", 0), 7);
  }
  // A new player: nothing to convert, the marker is set all the same.
  {
    TestApp fresh(Fast());
    EXPECT_FALSE(fresh.store().HasKey("Leaderboard4"));
    EXPECT_EQ(fresh.store().GetInt(vellora::kAngleJumpPointsMarker, 0), 1);
  }
  fs::remove_all(dir);
}

}  // namespace
