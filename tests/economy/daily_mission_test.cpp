// Daily missions: one set a day, kept across restarts of the day, three
// different games with mission i never game i, completion, reward cycle.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "app/headless/test_app.h"
#include "core/my_utils.h"
#include "economy/daily_mission.h"
#include "engine/core/engine.h"
#include "engine/res/resources.h"
#include "engine/store/store.h"

namespace {

using vellora::DailyMission;
using vellora::TestApp;

// A mission object as the hub makes it, on a run of its own.
DailyMission& Make(TestApp& app) {
  auto& dm = app.engine().CreateObject("DailyMissions").AddComponent<DailyMission>();
  dm.CallInit();
  return dm;
}

std::vector<std::string> PackagedLinks(TestApp& app) {
  std::vector<std::string> lines;
  auto text = app.engine().Get<ve::Resources>()->LoadText("RewardLinks");
  if (!text) return lines;
  std::istringstream in(*text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

TEST(DailyMission, OneSetADayKeptAcrossRestartsOfThatDay) {
  TestApp app;
  DailyMission& dm = Make(app);
  EXPECT_EQ(dm.todayString, "20261223");
  EXPECT_FALSE(dm.AMissionCompleted(dm.avaiGameIDs[0]));  // not rolled over yet
  ASSERT_TRUE(dm.NewMissionsForToday());
  const auto games = dm.myMissionGameID;
  EXPECT_EQ(app.store().GetString("LastDayMissionsCreated", ""), "20261223");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(app.store().GetInt("MissionGameID_" + std::to_string(i), -1), games[i]);
    EXPECT_EQ(app.store().GetString("MissionReward" + std::to_string(i), "x"), "");
    EXPECT_FALSE(dm.myCompletion[i]);
  }
  // The same run asks again (another hub visit): nothing new.
  EXPECT_FALSE(dm.NewMissionsForToday());
  EXPECT_EQ(dm.myMissionGameID, games);

  app.clock().AdvanceSeconds(3600 * 10);  // still the 23rd
  app.Restart();
  DailyMission& again = Make(app);
  EXPECT_FALSE(again.NewMissionsForToday());
  EXPECT_EQ(again.myMissionGameID, games);
  EXPECT_TRUE(again.missionsAreReady);
}

TEST(DailyMission, ThreeDifferentGamesAndMissionINeverGameI) {
  TestApp app;
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    app.engine().random().Seed(seed);
    app.store().SetString("LastDayMissionsCreated", "20180000");
    auto& obj = app.engine().CreateObject("M");
    auto& dm = obj.AddComponent<DailyMission>();
    dm.CallInit();
    ASSERT_TRUE(dm.NewMissionsForToday());
    std::set<int> distinct(dm.myMissionGameID.begin(), dm.myMissionGameID.end());
    ASSERT_EQ(distinct.size(), 3u) << "seed " << seed;
    for (int i = 0; i < 3; ++i) {
      ASSERT_GE(dm.myMissionGameID[i], 0);
      ASSERT_LE(dm.myMissionGameID[i], 9);
      ASSERT_NE(dm.myMissionGameID[i], i) << "seed " << seed;
    }
    app.engine().Destroy(obj);
    app.Frames(1);
  }
}

TEST(DailyMission, CompletionIsForTodayAndSavedOnce) {
  TestApp app;
  DailyMission& dm = Make(app);
  ASSERT_TRUE(dm.NewMissionsForToday());
  const int g = dm.myMissionGameID[2];
  int other = 0;
  while (other == dm.myMissionGameID[0] || other == dm.myMissionGameID[1] || other == g) ++other;
  EXPECT_FALSE(dm.AMissionCompleted(other));
  EXPECT_TRUE(app.store().KeysWithPrefix("LastDayICompleted").empty());

  EXPECT_TRUE(dm.AMissionCompleted(g));
  EXPECT_TRUE(dm.myCompletion[2]);
  EXPECT_FALSE(dm.myCompletion[0]);
  EXPECT_EQ(app.store().GetString("LastDayICompleted2", ""), "20261223");
  EXPECT_TRUE(dm.AMissionCompleted(g));
  EXPECT_EQ(app.store().KeysWithPrefix("LastDayICompleted").size(), 1u);
  EXPECT_TRUE(dm.ThisMissionIsCompleted(2));

  // Yesterday's completion is not today's.
  app.store().SetString("LastDayICompleted0", "20261222");
  EXPECT_FALSE(dm.ThisMissionIsCompleted(0));
}

TEST(DailyMission, RewardLinksFollowTheCycleAndStayWithTheirMission) {
  TestApp app;
  DailyMission& dm = Make(app);
  const std::vector<std::string> links = PackagedLinks(app);
  if (links.size() < 88) GTEST_SKIP() << "RewardLinks is not in this build's res/";
  EXPECT_EQ(dm._LinksOfReward, links);
  ASSERT_TRUE(dm.NewMissionsForToday());
  ASSERT_TRUE(dm.AMissionCompleted(dm.myMissionGameID[1]));

  // First reward of all: link 0. Asked again: the same link, no advance.
  EXPECT_EQ(dm.IDOfAReward(1), links[0]);
  EXPECT_EQ(dm.IDOfAReward(1), links[0]);
  EXPECT_EQ(app.store().GetInt("TheLastRewardOrder", -9), 0);
  EXPECT_EQ(app.store().GetString("MissionReward1", ""), links[0]);

  // The end of the cycle wraps to the first link.
  app.store().SetInt("TheLastRewardOrder", 87);
  EXPECT_EQ(dm.IDOfAReward(0), links[0]);
  EXPECT_EQ(app.store().GetInt("TheLastRewardOrder", -9), 0);
  app.store().SetInt("TheLastRewardOrder", 86);
  EXPECT_EQ(dm.IDOfAReward(2), links[87]);
  EXPECT_EQ(app.store().GetInt("TheLastRewardOrder", -9), 87);

  // Later the same day the links come back from the saved values.
  app.Restart();
  DailyMission& again = Make(app);
  EXPECT_FALSE(again.NewMissionsForToday());
  EXPECT_EQ(again.IDOfAReward(1), links[0]);
  EXPECT_EQ(app.store().GetInt("TheLastRewardOrder", -9), 87);

  // A new day: fresh missions with no links and no completion, the cycle goes on.
  app.clock().AdvanceSeconds(24 * 3600);
  app.Restart();
  DailyMission& next = Make(app);
  EXPECT_EQ(next.todayString, "20261224");
  ASSERT_TRUE(next.NewMissionsForToday());
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(next.myCompletion[i]);
    EXPECT_EQ(app.store().GetString("MissionReward" + std::to_string(i), "x"), "");
  }
  EXPECT_EQ(app.store().GetInt("TheLastRewardOrder", -9), 87);
  ASSERT_TRUE(next.AMissionCompleted(next.myMissionGameID[0]));
  EXPECT_EQ(next.IDOfAReward(0), links[0]);
}

}  // namespace
