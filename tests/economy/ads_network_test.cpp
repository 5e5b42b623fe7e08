// The ads gateway: delayed interstitials that outlive their scene, and
// rewards delivered by message to a target that still exists.
#include <gtest/gtest.h>

#include "app/headless/test_app.h"
#include "economy/ads_network.h"
#include "engine/core/engine.h"
#include "engine/platform/recording_services.h"

namespace {

using vellora::AdsNetwork;
using vellora::TestApp;

struct RewardCounter : ve::Component {
  int rewards = 0;
  void Awake() override { OnMessage("WatchRewardSuccess", [this] { ++rewards; }); }
};

AdsNetwork& MakeGateway(TestApp& app) {
  ve::GameObject& o = app.engine().CreateObject("Adnetworks");
  app.engine().DontDestroyOnLoad(o);
  auto& ads = o.AddComponent<AdsNetwork>();
  app.Frames(1);  // Start subscribes to the reward event
  return ads;
}

void RegisterBlank(TestApp& app) {
  app.engine().RegisterScene("A", 50, [](ve::Engine& e) { e.CreateObject("InA"); });
  app.engine().RegisterScene("B", 51, [](ve::Engine& e) { e.CreateObject("InB"); });
}

TEST(AdsNetwork, FoundOnlyOnceTheHubMadeIt) {
  TestApp app;
  app.Frames(1);
  EXPECT_EQ(AdsNetwork::Find(), nullptr);
  AdsNetwork& ads = MakeGateway(app);
  EXPECT_EQ(AdsNetwork::Find(), &ads);
}

TEST(AdsNetwork, DelayedInterstitialsOutliveTheSceneThatAsked) {
  TestApp app;
  RegisterBlank(app);
  ASSERT_TRUE(app.Load("A"));
  AdsNetwork& ads = MakeGateway(app);
  app.adverts().SetInterstitialReady(true);
  app.adverts().auto_reload = true;
  ads.callShowAd(0.2f);
  ads.callShowAd(0.2f);  // two game overs in quick succession
  app.engine().LoadScene("B");
  app.Advance(0.1);
  EXPECT_EQ(app.engine().activeSceneName(), "B");
  EXPECT_EQ(app.adverts().interstitials_shown, 0);
  app.Advance(0.1);
  // Both asked; the second finds the first on screen and is dropped by the layer.
  EXPECT_EQ(app.adverts().interstitials_shown, 1);
  EXPECT_EQ(std::count(app.adverts().calls.begin(), app.adverts().calls.end(), "ShowInterstitial:DefaultInterstitial"), 1);
  app.adverts().CloseAdvert();
  ads.callShowAd(0);
  app.Frames(1);
  EXPECT_EQ(app.adverts().interstitials_shown, 2);

  // Nothing ready: nothing shown, nothing asked of the layer.
  app.adverts().CloseAdvert();
  app.adverts().SetInterstitialReady(false);
  app.adverts().auto_reload = false;
  ads.callShowAd(0);
  app.Frames(2);
  EXPECT_EQ(app.adverts().interstitials_shown, 2);
}

TEST(AdsNetwork, RewardsGoToALiveTargetOnly) {
  TestApp app;
  RegisterBlank(app);
  ASSERT_TRUE(app.Load("A"));
  AdsNetwork& ads = MakeGateway(app);
  ve::GameObject& lives = app.engine().CreateObject("Lives");
  auto& counter = lives.AddComponent<RewardCounter>();

  ads.PlayRewardVideo();  // none ready: nothing at all
  EXPECT_EQ(app.adverts().rewarded_shown, 0);
  EXPECT_FALSE(ads.CheckRewardVideo());

  app.adverts().SetRewardedReady(true);
  EXPECT_TRUE(ads.CheckRewardVideo());
  ads._GetRewardOBJ = lives.handle();
  ads.PlayRewardVideo();
  ASSERT_TRUE(app.adverts().CompleteRewarded());
  EXPECT_EQ(counter.rewards, 1);

  // The target's scene is gone: a later reward rewards nobody.
  app.engine().LoadScene("B");
  app.Frames(1);
  app.adverts().SetRewardedReady(true);
  ads.PlayRewardVideo();
  EXPECT_TRUE(app.adverts().CompleteRewarded());
  EXPECT_FALSE(ads._GetRewardOBJ.Alive());
}

}  // namespace
