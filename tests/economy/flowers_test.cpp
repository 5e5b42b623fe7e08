// The flower wallet, played through its panel in a test scene: the balance
// and its saved value, the free collect and the reward video with their
// countdowns measured from saved times, and payments.
#include <gtest/gtest.h>

#include "flowers_probe_scene.h"

namespace {

using namespace economy_probe;
using vellora::FlowerManager;
using vellora::TestApp;

int SavedCash(TestApp& app) { return app.store().GetInt(FlowerManager::kCashKey, -1); }

TEST(Flowers, NewPlayerHasHundredAndBothOffers) {
  TestApp app;
  Open(app);
  FlowerManager& fm = Wallet(app);
  EXPECT_EQ(fm.myCurrentCash, 100);
  EXPECT_EQ(app.Text("_TxtCash"), "100");
  EXPECT_EQ(app.Text("_TxtCashPanel"), "100");
  EXPECT_FALSE(app.store().HasKey(FlowerManager::kCashKey));  // loading writes nothing
  EXPECT_TRUE(fm.haveFreeCollect);
  EXPECT_TRUE(fm.advideoAvai);
  EXPECT_TRUE(app.Shown("_SignCollect"));
  ASSERT_TRUE(app.Tap("BtnFlowers"));
  EXPECT_TRUE(app.Shown("_PanelCollect"));
  EXPECT_EQ(app.Text("_ValOfFree"), "10");
  EXPECT_EQ(app.Text("_ValOfRew"), "30");
  EXPECT_EQ(app.Text("_WaitingFree"), "COLLECT");
  EXPECT_EQ(app.Text("_WaitingReward"), "Watch video for reward");
  app.Screenshot("flowers_panel.png");
  ASSERT_TRUE(app.Tap("BtnClosePanel"));
  EXPECT_FALSE(app.Shown("_PanelCollect"));
}

TEST(Flowers, FreeCollectOncePerMinuteAcrossRuns) {
  TestApp app;
  Open(app);
  FlowerManager& fm = Wallet(app);
  ASSERT_TRUE(app.Tap("BtnFlowers"));
  ASSERT_TRUE(app.Tap("BtnCollectFree"));
  EXPECT_EQ(fm.myCurrentCash, 110);
  EXPECT_EQ(SavedCash(app), 110);
  EXPECT_EQ(app.Text("_TxtCash"), "110");
  EXPECT_EQ(app.Text("_TxtCashPanel"), "110");
  EXPECT_NEAR(SecondsSince(app, FlowerManager::kFreeKey), 0, 0.05);
  app.Frames(1);
  EXPECT_EQ(app.Text("_WaitingFree"), "0:59");
  EXPECT_FALSE(app.Shown("_SignCollect"));
  ASSERT_TRUE(app.Tap("BtnCollectFree"));  // counting down: ignored
  EXPECT_EQ(SavedCash(app), 110);

  // The player leaves and comes back 30 seconds later: about 30 seconds to go.
  Play(app, 30);
  app.Restart();
  Open(app);
  FlowerManager& again = Wallet(app);
  EXPECT_EQ(again.myCurrentCash, 110);
  EXPECT_FALSE(again.haveFreeCollect);
  ASSERT_TRUE(app.Tap("BtnFlowers"));
  const std::string left = app.Text("_WaitingFree");
  EXPECT_TRUE(left == "0:29" || left == "0:30") << left;

  // The countdown runs out with the panel closed and lights the chip's badge.
  ASSERT_TRUE(app.Tap("BtnClosePanel"));
  Play(app, 31);
  EXPECT_TRUE(again.haveFreeCollect);
  EXPECT_TRUE(app.Shown("_SignCollect"));
  ASSERT_TRUE(app.Tap("BtnFlowers"));
  EXPECT_EQ(app.Text("_WaitingFree"), "COLLECT");
  ASSERT_TRUE(app.Tap("BtnCollectFree"));
  EXPECT_EQ(SavedCash(app), 120);
}

TEST(Flowers, OfferPeriodsFromSavedTimes) {
  // More than the period must have passed; a time that cannot be read, or
  // one in the future (the device clock went back), never locks an offer.
  struct Case {
    const char* what;
    double free_ago;  // NaN: write `raw` instead
    const char* raw;
    bool free_avail;
    double video_ago;
    bool video_avail;
  };
  const double kRaw = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"just under", 59.5, "", false, 4.5, false},
      {"exactly the period", 60, "", false, 5, false},
      {"just over", 60.5, "", true, 5.5, true},
      {"unreadable", kRaw, "not a time", true, 5.5, true},
      {"positive number", kRaw, "5247763458000000000", true, 5.5, true},
      {"an hour ahead", -3600, "", false, -3600, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestApp app;
    Open(app);
    FlowerManager& fm = Wallet(app);
    if (std::isnan(c.free_ago)) app.store().SetString(FlowerManager::kFreeKey, c.raw);
    else SaveTimeAgo(app, FlowerManager::kFreeKey, c.free_ago);
    SaveTimeAgo(app, FlowerManager::kVideoKey, c.video_ago);
    fm.CheckCollect();
    EXPECT_EQ(fm.haveFreeCollect, c.free_avail);
    EXPECT_EQ(fm.advideoAvai, c.video_avail);
    if (!c.free_avail) {
      // Never more than one period to wait.
      ASSERT_TRUE(app.Tap("BtnFlowers"));
      Play(app, 60.1);
      EXPECT_TRUE(fm.haveFreeCollect);
      EXPECT_TRUE(fm.advideoAvai);
    }
  }
}

TEST(Flowers, RewardVideoPaysThirtyThenPausesFiveSeconds) {
  TestApp app;
  Open(app);
  FlowerManager& fm = Wallet(app);
  ASSERT_TRUE(app.Tap("BtnFlowers"));

  // No gateway in this run: the button does nothing.
  ASSERT_TRUE(app.Tap("BtnRewardWatch"));
  EXPECT_EQ(fm.myCurrentCash, 100);

  MakeGateway(app);
  ASSERT_TRUE(app.Tap("BtnRewardWatch"));  // no video ready
  EXPECT_EQ(app.adverts().rewarded_shown, 0);

  app.adverts().SetRewardedReady(true);
  ASSERT_TRUE(app.Tap("BtnRewardWatch"));
  EXPECT_EQ(app.adverts().rewarded_shown, 1);
  EXPECT_EQ(fm.myCurrentCash, 100);  // nothing until the video pays out
  ASSERT_TRUE(app.adverts().CompleteRewarded());
  EXPECT_EQ(fm.myCurrentCash, 130);
  EXPECT_EQ(SavedCash(app), 130);
  EXPECT_EQ(app.Text("_TxtCash"), "130");
  EXPECT_EQ(app.Text("_TxtCashPanel"), "130");
  EXPECT_NEAR(SecondsSince(app, FlowerManager::kVideoKey), 0, 0.05);
  EXPECT_EQ(vellora::LifeManager::theMaxLives, Lives(app).myLivesLeft);  // the lives got nothing
  app.Frames(1);
  EXPECT_FALSE(fm.advideoAvai);
  EXPECT_EQ(app.Text("_WaitingReward"), "0:4");
  EXPECT_FLOAT_EQ(fm._BTNReward->alpha, FlowerManager::kRewardDimmed);
  app.Screenshot("flowers_panel_counting.png");

  app.adverts().SetRewardedReady(true);
  ASSERT_TRUE(app.Tap("BtnRewardWatch"));  // pausing: ignored
  EXPECT_EQ(app.adverts().rewarded_shown, 1);

  Play(app, 5);
  EXPECT_TRUE(fm.advideoAvai);
  EXPECT_EQ(app.Text("_WaitingReward"), "Watch video for reward");
  EXPECT_FLOAT_EQ(fm._BTNReward->alpha, 1.0f);
}

TEST(Flowers, SpendingNeedsTheWholePrice) {
  struct Case {
    int have, price;
    bool paid;
    int left;
  };
  const Case cases[] = {{30, 30, true, 0}, {29, 30, false, 29}, {100, 0, true, 100}, {100, -5, false, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.have << " pays " << c.price);
    TestApp app;
    app.store().SetInt(FlowerManager::kCashKey, c.have);
    Open(app);
    FlowerManager& fm = Wallet(app);
    EXPECT_EQ(fm.SpendCash(c.price), c.paid);
    EXPECT_EQ(SavedCash(app), c.left);
    EXPECT_EQ(app.Text("_TxtCash"), std::to_string(c.left));
    const bool short_of_flowers = c.price > c.have;
    EXPECT_EQ(app.alerts().IsShowing(), short_of_flowers);
    EXPECT_EQ(app.Shown("_PanelCollect"), short_of_flowers);
    if (short_of_flowers) {
      EXPECT_EQ(app.alerts().Current()->title, "Oops!");
      EXPECT_EQ(app.alerts().Current()->message, "You don't have enough flowers");
      Play(app, 0.2);  // the alert pops in
      app.Screenshot("flowers_not_enough.png");
      EXPECT_TRUE(app.alerts().Press(0));
    }
  }
}

TEST(Flowers, WalletThatNeverLoadedKeepsTheSavedBalance) {
  // A scene that forgot CheckCollect must neither refuse a player who has
  // the flowers nor overwrite the saved balance with its empty copy.
  TestApp app;
  app.store().SetInt(FlowerManager::kCashKey, 500);
  app.engine().RegisterScene("Bare", 71, [](ve::Engine& e) {
    e.CreateObject("Wallet").AddComponent<FlowerManager>();
  });
  ASSERT_TRUE(app.Load("Bare"));
  app.Frames(1);
  FlowerManager& fm = *app.Find("Wallet")->GetComponent<FlowerManager>();
  EXPECT_TRUE(fm.SpendCash(30));
  EXPECT_EQ(SavedCash(app), 470);
  app.Find("Wallet")->SendMessage("WatchRewardSuccess");
  EXPECT_EQ(SavedCash(app), 500);
  EXPECT_FALSE(app.alerts().IsShowing());
}

TEST(Flowers, EditorBuildGivesTheDevelopmentBonus) {
  TestApp::Options o;
  o.dev = true;
  TestApp app(o);
  Open(app);
  ASSERT_TRUE(app.Tap("BtnFlowers"));
  ASSERT_TRUE(app.Tap("BtnCollectFree"));
  EXPECT_EQ(SavedCash(app), 100 + 10 + 200);
}

TEST(Flowers, CountdownWidgetReadsMinutesAndCallsItsOfferOnce) {
  struct Case {
    float left;
    const char* text;
  };
  const Case reads[] = {{61.5f, "1:1"}, {247.2f, "4:7"}, {3725.0f, "62:4"}, {0.4f, "0:0"}};
  TestApp app;
  Open(app);
  FlowerManager& fm = Wallet(app);
  for (const Case& c : reads) {
    fm._WaitingFree->CallCounting(c.left);
    app.Frames(1);
    EXPECT_EQ(app.Text("_WaitingFree"), c.text) << c.left;
  }
  for (bool free : {true, false}) {
    SCOPED_TRACE(free ? "free" : "video");
    vellora::CountdownTxt& w = free ? *fm._WaitingFree : *fm._WaitingReward;
    fm.haveFreeCollect = fm.advideoAvai = false;
    w.CallCounting(0.5f);
    Play(app, 0.6);
    EXPECT_EQ(fm.haveFreeCollect, free);
    EXPECT_EQ(fm.advideoAvai, !free);
    EXPECT_FALSE(w.imCounting);
    fm.haveFreeCollect = fm.advideoAvai = false;
    Play(app, 1);  // called once only
    EXPECT_FALSE(fm.haveFreeCollect);
    EXPECT_FALSE(fm.advideoAvai);
  }
}

}  // namespace
