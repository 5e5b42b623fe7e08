// The house adverts as a player meets them between rounds of Up and Down:
// one interstitial, then none until the frequency cap's gap has passed, and
// nothing under an advert (the UI, the game's own taps, its clock) moves.
#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include "app/headless/test_app.h"
#include "core/my_common.h"
#include "engine/core/engine.h"
#include "engine/platform/desktop_services.h"
#include "engine/store/store.h"
#include "games/arcade/up_and_down/up_and_down.h"

namespace {
using vellora::TestApp;
using vellora::UDControl;
using vellora::UDState;

constexpr ve::Vec2 kAdvertClose{360, 942};  // the interstitial card's button at 720 x 1280
constexpr ve::Vec2 kPlayfield{360, 1100};

class HouseAdverts : public ::testing::Test {
 protected:
  static TestApp::Options Opts() {
    TestApp::Options o;  // drawn: the advert places its Close button as it draws
    o.house_adverts = true;
    return o;
  }
  void SetUp() override {
    // A returning player: the hub makes the persistent advert gateway.
    app.store().SetInt("PolicyAccept", 1000);
    app.store().SetInt("GameIsUnlocked", 1);
    app.store().Flush();
    ASSERT_TRUE(app.Load("Home"));
    app.Frames(2);
    ads = app.houseAdverts();
    ASSERT_NE(ads, nullptr);
    ASSERT_TRUE(app.Load("GM3"));
    app.Frames(1);
    ctrl = app.engine().FindComponent<UDControl>();
    ASSERT_NE(ctrl, nullptr);
  }
  // Starts a round and loses it at once (a monster's contact).
  void PlayAndLose() {
    app.TapAt(kPlayfield);
    ASSERT_EQ(ctrl->currentState, UDState::Playing);
    app.Advance(0.2);
    ctrl->imHit();
    for (int i = 0; i < 240 && !app.Shown("_Over"); ++i) app.Frames(1);
    ASSERT_TRUE(app.Shown("_Over"));
  }
  void CloseAdvert() {
    for (int i = 0; i < 400 && !ads->CloseAvailable(); ++i) app.Frames(1);
    app.Draw();  // the card places its button as it draws
    app.TapAt(kAdvertClose);
    app.Frames(1);
    ASSERT_FALSE(ads->IsShowing());
  }

  TestApp app{Opts()};
  ve::DesktopAdverts* ads = nullptr;
  UDControl* ctrl = nullptr;
};

TEST_F(HouseAdverts, OneInterstitialThenNoneUntilTheGapHasPassed) {
  PlayAndLose();
  app.Advance(0.3);
  ASSERT_TRUE(ads->IsShowing()) << "the first game over of the run gets its advert";
  CloseAdvert();
  // Four more quick rounds within the minute: the panel alone each time.
  for (int round = 0; round < 4; ++round) {
    ASSERT_TRUE(app.Tap("Play again"));
    PlayAndLose();
    app.Advance(0.5);
    EXPECT_FALSE(ads->IsShowing()) << "round " << round;
  }
  EXPECT_EQ(ads->shownCount(), 1);
  // A minute after the last one closed, the next game over has one again.
  app.Advance(60);
  ASSERT_TRUE(app.Tap("Play again"));
  PlayAndLose();
  app.Advance(0.3);
  EXPECT_TRUE(ads->IsShowing());
  EXPECT_EQ(ads->shownCount(), 2);
}

// "Play again" tapped before the advert comes: the new round waits under the
// advert, and the tap on the advert's Close does not start it.
TEST_F(HouseAdverts, TheRoundUnderAnAdvertStandsStillAndTakesNoTap) {
  PlayAndLose();
  ASSERT_TRUE(app.Tap("Play again"));
  ASSERT_EQ(ctrl->currentState, UDState::Ready);
  app.Advance(0.3);
  ASSERT_TRUE(ads->IsShowing());
  const double clock = app.engine().time().time();
  app.TapAt(kPlayfield);  // on the advert's scrim, above the game's playfield
  app.Advance(1.0);
  EXPECT_EQ(ctrl->currentState, UDState::Ready);
  EXPECT_DOUBLE_EQ(app.engine().time().time(), clock) << "the game clock stands still under the advert";
  CloseAdvert();
  app.Advance(0.5);
  EXPECT_EQ(ctrl->currentState, UDState::Ready) << "the close tap is the advert's, not the game's";
  EXPECT_GT(app.engine().time().time(), clock);
  app.TapAt(kPlayfield);
  EXPECT_EQ(ctrl->currentState, UDState::Playing);
}

// A press that began before the advert and ends under it, or after it went,
// never reaches the game; the keys neither.
TEST_F(HouseAdverts, APressHeldThroughTheAdvertIsNotAGameTap) {
  PlayAndLose();
  ASSERT_TRUE(app.Tap("Play again"));
  app.Advance(0.3);
  ASSERT_TRUE(ads->IsShowing());
  app.KeyDown(SDLK_SPACE);
  app.Frames(2);
  EXPECT_EQ(ctrl->currentState, UDState::Ready);
  for (int i = 0; i < 400 && !ads->CloseAvailable(); ++i) app.Frames(1);
  app.Draw();
  app.PointerDown(kAdvertClose);
  app.Frames(1);
  app.PointerUp(kAdvertClose);
  app.Frames(2);
  ASSERT_FALSE(ads->IsShowing());
  app.KeyUp(SDLK_SPACE);
  app.Frames(2);
  EXPECT_EQ(ctrl->currentState, UDState::Ready) << "space went down under the advert";
  app.PressKey(SDLK_SPACE);
  EXPECT_EQ(ctrl->currentState, UDState::Playing);
}

}  // namespace
