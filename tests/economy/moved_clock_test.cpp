// The device clock moved by the player, played through the headless runner:
// forward gives no free lives, flowers or missions; back stalls nothing and
// takes nothing away; a restart or a reboot in between changes neither.
#include <gtest/gtest.h>

#include "core/my_utils.h"
#include "economy/daily_mission.h"
#include "flowers_probe_scene.h"

namespace {

using namespace economy_probe;
using vellora::DailyMission;
using vellora::LifeManager;
using vellora::TestApp;

constexpr double kDay = 24 * 3600;

TEST(MovedClock, LivesComeBackOnlyWithRealTime) {
  for (double move : {kDay, -kDay, 7 * kDay, -365 * kDay}) {
    SCOPED_TRACE(move);
    TestApp app;
    Open(app);
    Lives(app).LivesToChange(-2);
    app.clock().MoveWallSeconds(move);
    Play(app, 1);
    EXPECT_EQ(Lives(app).myLivesLeft, 3) << "no life for a moved clock";
    app.Restart();
    Open(app);
    EXPECT_EQ(Lives(app).myLivesLeft, 3) << "nor after a restart";
    // Real time still counts: 90 s after the loss, then 90 more.
    Play(app, 89.5);
    EXPECT_EQ(Lives(app).myLivesLeft, 4);
    Play(app, 90);
    EXPECT_EQ(Lives(app).myLivesLeft, 5);
  }
}

TEST(MovedClock, FreeFlowersWaitForRealTime) {
  for (double move : {kDay, -kDay}) {
    SCOPED_TRACE(move);
    TestApp app;
    Open(app);
    ASSERT_TRUE(Wallet(app).haveFreeCollect);
    Wallet(app).ClickCollectFree();
    const int cash = Wallet(app).myCurrentCash;
    app.clock().MoveWallSeconds(move);
    app.Restart();
    Open(app);
    EXPECT_FALSE(Wallet(app).haveFreeCollect);
    Wallet(app).ClickCollectFree();
    EXPECT_EQ(app.store().GetInt(vellora::FlowerManager::kCashKey, -1), cash);
    Play(app, 61);
    EXPECT_TRUE(Wallet(app).haveFreeCollect) << "a minute of real time, whatever the clock says";
  }
}

TEST(MovedClock, MissionsRollOverOncePerRealDay) {
  TestApp app;
  auto make = [&]() -> DailyMission& {
    auto& dm = app.engine().CreateObject("DailyMissions").AddComponent<DailyMission>();
    dm.CallInit();
    return dm;
  };
  DailyMission& first = make();
  ASSERT_TRUE(first.NewMissionsForToday());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(first.AMissionCompleted(first.myMissionGameID[i]));
  const auto games = first.myMissionGameID;

  // A day forward, back to where it was, a day back: the same finished set.
  for (double move : {kDay, -kDay, -kDay, 2 * kDay}) {
    SCOPED_TRACE(move);
    app.clock().MoveWallSeconds(move);
    app.Restart();
    DailyMission& dm = make();
    EXPECT_EQ(dm.todayString, "20261223");
    EXPECT_FALSE(dm.NewMissionsForToday());
    EXPECT_EQ(dm.myMissionGameID, games);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(dm.myCompletion[i]);
  }

  // A real day later (the clock still a day ahead): one new set.
  app.clock().AdvanceSeconds(kDay);
  app.Restart();
  DailyMission& next = make();
  EXPECT_EQ(next.todayString, "20261224");
  EXPECT_TRUE(next.NewMissionsForToday());
  app.Restart();
  EXPECT_FALSE(make().NewMissionsForToday()) << "once";
}

TEST(MovedClock, AcrossAReboot) {
  // Off for ten minutes: the time counts, as the device clock says.
  TestApp app;
  Open(app);
  Lives(app).LivesToChange(-3);
  app.clock().MoveWallSeconds(600);  // while the device is off
  app.clock().Reboot(30);
  app.Restart();
  Open(app);
  app.Frames(3);
  EXPECT_EQ(Lives(app).myLivesLeft, 5);

  // Clock set back a day, then a reboot: at least the time since the boot
  // counts, nothing stalls.
  Lives(app).LivesToChange(-1);
  app.clock().MoveWallSeconds(-kDay);
  app.clock().Reboot(100);
  app.Restart();
  Open(app);
  EXPECT_EQ(Lives(app).myLivesLeft, 5);
}

}  // namespace
