// The lives, played through the hearts and the no-life dialog in a test
// scene: losses, the timed refill measured from the saved time, refills
// by reward video or flowers, the resume message and leaving with none.
#include <gtest/gtest.h>

#include "flowers_probe_scene.h"

namespace {

using namespace economy_probe;
using vellora::FlowerManager;
using vellora::LifeManager;
using vellora::TestApp;

int SavedLives(TestApp& app) { return app.store().GetInt(LifeManager::kLivesKey, -1); }

TEST(Lives, RefillOneLifeEveryNinetySecondsFromTheFirstLoss) {
  TestApp app;
  Open(app);
  LifeManager& lm = Lives(app);
  EXPECT_EQ(lm.myLivesLeft, 5);
  EXPECT_EQ(app.Text("_LifeRestore"), "");

  lm.LivesToChange(-1);
  EXPECT_EQ(SavedLives(app), 4);
  EXPECT_NEAR(SecondsSince(app, LifeManager::kLostKey), 0, 0.01);
  app.Frames(1);
  EXPECT_EQ(app.Text("_LifeRestore"), "01:29");
  EXPECT_EQ(app.Text("_StatusDialog"), "01:29");
  const std::string first_loss = app.store().GetString(LifeManager::kLostKey, "");

  Play(app, 10);
  lm.LivesToChange(-1);  // below full already: the clock keeps its start
  EXPECT_EQ(app.store().GetString(LifeManager::kLostKey, ""), first_loss);
  EXPECT_EQ(lm.myLivesLeft, 3);

  Play(app, 79.9);  // 89.9 s after the first loss
  EXPECT_EQ(lm.myLivesLeft, 3);
  EXPECT_EQ(app.Text("_LifeRestore"), "00:00");
  Play(app, 0.2);
  EXPECT_EQ(lm.myLivesLeft, 4);
  EXPECT_EQ(SavedLives(app), 4);
  // The next one is due 90 s after the one just given, not after now.
  EXPECT_NEAR(SecondsSince(app, LifeManager::kLostKey), 0, 0.15);
  Play(app, 89.7);
  EXPECT_EQ(lm.myLivesLeft, 4);
  Play(app, 0.3);
  EXPECT_EQ(lm.myLivesLeft, 5);
  EXPECT_EQ(app.Text("_LifeRestore"), "");
  EXPECT_EQ(Control(app).resumes, 0);  // the dialog was closed: nothing to resume
}

TEST(Lives, HeartsShowTheStockAndTheCountdownSitsOnTheFirstEmptyOne) {
  TestApp app;
  Open(app);
  LifeManager& lm = Lives(app);
  lm.LivesToChange(-2);
  app.Frames(1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(lm._HeartHeader[i]->color, lm.clForHeart[i < 3 ? 0 : 1]) << i;
  auto* restore = app.Find("_LifeRestore")->GetComponent<ve::RectTransform>();
  auto* heart3 = app.Find("Heart3")->GetComponent<ve::RectTransform>();
  EXPECT_EQ(restore->anchoredPosition, heart3->anchoredPosition);
  // Readable: centred on that heart, in a size a player can read.
  EXPECT_NEAR(app.ScreenCenter("_LifeRestore")->x, app.ScreenCenter("Heart3")->x, 0.5f);
  EXPECT_GE(app.Find("_LifeRestore")->GetComponent<ve::Text>()->fontSize, 24);
  app.Screenshot("lives_hearts.png");
}

TEST(Lives, LongAbsenceGivesOneLifePerFrameUntilFull) {
  TestApp app;
  app.store().SetInt(LifeManager::kLivesKey, 2);
  SaveTimeAgo(app, LifeManager::kLostKey, 600);
  Register(app);
  ASSERT_TRUE(app.Load(kScene));
  LifeManager& lm = Lives(app);
  std::vector<int> seen;
  for (int i = 0; i < 4; ++i) {
    app.Frames(1);
    seen.push_back(lm.myLivesLeft);
  }
  EXPECT_EQ(seen, (std::vector<int>{3, 4, 5, 5}));
  EXPECT_EQ(app.Text("_LifeRestore"), "");
  // Three intervals were used up; what is left of the absence does not carry into the next loss.
  EXPECT_NEAR(SecondsSince(app, LifeManager::kLostKey), 600 - 3 * 90, 0.1);
}

TEST(Lives, ClockRunsOnWhileTheAppIsClosed) {
  TestApp app;
  Open(app);
  Lives(app).LivesToChange(-1);
  app.Restart();
  app.clock().AdvanceSeconds(100);
  Open(app);
  EXPECT_EQ(Lives(app).myLivesLeft, 5);
  EXPECT_EQ(SavedLives(app), 5);
}

TEST(Lives, RewardVideoAtZeroRestoresAllAndResumesTheGame) {
  TestApp app;
  Open(app);
  MakeGateway(app);
  LifeManager& lm = Lives(app);
  lm.LivesToChange(-4);
  EXPECT_FALSE(lm.DialogOpen());
  lm.LivesToChange(-1);
  EXPECT_EQ(lm.myLivesLeft, 0);
  EXPECT_TRUE(lm.DialogOpen());
  app.Frames(1);
  EXPECT_TRUE(app.Shown("NoLifeDialog"));
  app.Screenshot("lives_no_life_dialog.png");

  ASSERT_TRUE(app.Tap("BtnWatchAds"));  // no video ready: nothing happens
  EXPECT_EQ(app.adverts().rewarded_shown, 0);
  EXPECT_TRUE(lm.DialogOpen());

  app.adverts().SetRewardedReady(true);
  ASSERT_TRUE(app.Tap("BtnWatchAds"));
  ASSERT_TRUE(app.adverts().CompleteRewarded());
  EXPECT_EQ(lm.myLivesLeft, 5);
  EXPECT_EQ(SavedLives(app), 5);
  EXPECT_EQ(Control(app).resumes, 1);
  EXPECT_FALSE(lm.DialogOpen());
  EXPECT_EQ(Wallet(app).myCurrentCash, 100);  // the wallet got nothing
}

TEST(Lives, PayingThirtyFlowersForFullLives) {
  struct Case {
    int cash;
    bool restored;
  };
  for (const Case c : {Case{29, false}, Case{30, true}}) {
    SCOPED_TRACE(c.cash);
    TestApp app;
    app.store().SetInt(FlowerManager::kCashKey, c.cash);
    app.store().SetInt(LifeManager::kLivesKey, 0);
    SaveTimeAgo(app, LifeManager::kLostKey, 30);
    Open(app);
    LifeManager& lm = Lives(app);
    EXPECT_TRUE(lm.DialogOpen());  // the game starts with no lives
    ASSERT_TRUE(app.Tap("BtnSpendToRestore"));
    EXPECT_EQ(lm.myLivesLeft, c.restored ? 5 : 0);
    EXPECT_EQ(lm.DialogOpen(), !c.restored);
    EXPECT_EQ(Control(app).resumes, c.restored ? 1 : 0);
    EXPECT_EQ(app.store().GetInt(FlowerManager::kCashKey, -1), c.restored ? 0 : 29);
    EXPECT_EQ(app.alerts().IsShowing(), !c.restored);
    if (!c.restored) {
      EXPECT_EQ(app.alerts().Current()->message, "You don't have enough flowers");
      EXPECT_TRUE(app.Shown("_PanelCollect"));  // the offers come up over the dialog
      Play(app, 0.2);  // the alert pops in
      app.Screenshot("lives_pay_not_enough.png");
    }
  }
}

TEST(Lives, ChangesStayWithinZeroToFive) {
  struct Case {
    int start, change, lives;
    bool dialog;
  };
  const Case cases[] = {{5, +1, 5, false}, {3, +10, 5, false}, {1, -1, 0, true}, {2, -7, 0, true}, {0, -1, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " " << c.change);
    TestApp app;
    app.store().SetInt(LifeManager::kLivesKey, c.start);
    SaveTimeAgo(app, LifeManager::kLostKey, 1);
    Register(app);
    ASSERT_TRUE(app.Load(kScene));
    app.Frames(1);
    LifeManager& lm = Lives(app);
    if (lm.DialogOpen()) lm.CLickCLose();  // not reached with 0 lives: that leaves
    lm.LivesToChange(c.change);
    EXPECT_EQ(lm.myLivesLeft, c.lives);
    EXPECT_EQ(SavedLives(app), c.lives);
    EXPECT_EQ(lm.DialogOpen(), c.dialog || c.start == 0);
    EXPECT_EQ(Control(app).resumes, 0);  // a positive change with the dialog closed sends nothing
  }
}

TEST(Lives, CloseLeavesForHomeOnlyWithNoLives) {
  TestApp app;
  Open(app);
  LifeManager& lm = Lives(app);
  lm.LivesToChange(-1);
  lm.ClickShowDialog();
  ASSERT_TRUE(app.Tap("BtnCloseLives"));
  EXPECT_FALSE(lm.DialogOpen());
  EXPECT_EQ(app.engine().activeSceneName(), kScene);

  lm.LivesToChange(-4);
  ASSERT_TRUE(app.Tap("BtnCloseLives"));
  app.Frames(1);
  EXPECT_EQ(app.engine().activeSceneName(), "Home");
}

TEST(Lives, DamagedSavedValuesStillRefill) {
  // A refill clock that is missing, unreadable or in the future (the device
  // clock went back) restarts now: the lives come back within one interval
  // instead of never or days later; a count out of range is brought back.
  struct Case {
    const char* what;
    int saved_lives;
    const char* raw;  // nullptr: a time one day ahead
    int lives;
  };
  const Case cases[] = {{"missing clock", 2, "", 2}, {"unreadable clock", 2, "yesterday", 2},
                        {"clock a day ahead", 2, nullptr, 2}, {"count too high", 9, "", 5}, {"count negative", -3, "", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestApp app;
    app.store().SetInt(LifeManager::kLivesKey, c.saved_lives);
    if (!c.raw) SaveTimeAgo(app, LifeManager::kLostKey, -86400);
    else if (*c.raw) app.store().SetString(LifeManager::kLostKey, c.raw);
    Open(app);
    LifeManager& lm = Lives(app);
    EXPECT_EQ(lm.myLivesLeft, c.lives);
    if (c.lives < 5) {
      EXPECT_NEAR(SecondsSince(app, LifeManager::kLostKey), 0, 0.05);
      Play(app, 90.1);
      EXPECT_EQ(lm.myLivesLeft, c.lives + 1);
    }
  }
}

TEST(Lives, EditorBuildRefillsWithoutAVideo) {
  TestApp::Options o;
  o.dev = true;
  TestApp app(o);
  Open(app);
  LifeManager& lm = Lives(app);
  lm.LivesToChange(-5);
  ASSERT_TRUE(app.Tap("BtnWatchAds"));
  EXPECT_EQ(lm.myLivesLeft, 5);
  EXPECT_EQ(Control(app).resumes, 1);
  EXPECT_EQ(app.adverts().rewarded_shown, 0);
}

}  // namespace
