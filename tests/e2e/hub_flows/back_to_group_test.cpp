// Leaving a game in the middle of a round, played from the hub's group
// page: the hub opens on its main screen, or on the group page again when
// the player turned "Back to the game's group" on.
#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include <functional>

#include "core/game_settings.h"
#include "games/arcade/razi/razi.h"
#include "hub_fixture.h"

namespace {

using namespace hubtest;

struct Way {
  const char* name;
  int game;
  int group;
  const char* container;
  std::function<void(TestApp&)> leave;  // from the game's first screen, out mid-round
};

const Way kWays[] = {
    {"Song Guess, Escape", 5, 1, "_CTNGoodies",
     [](TestApp& a) {
       ASSERT_TRUE(a.Tap("Play"));
       a.Advance(3.0);
       a.PressKey(SDLK_ESCAPE);
     }},
    {"Razi, Escape then Quit", 0, 0, "_CTNCasual",
     [](TestApp& a) {
       a.Advance(0.5);
       a.TapAt({200, 1000});
       a.Advance(1.0);
       auto* c = a.engine().FindComponent<vellora::DownControl>();
       ASSERT_TRUE(c && c->currentState == vellora::DownState::Playing);
       a.PressKey(SDLK_ESCAPE);
       ASSERT_TRUE(a.Tap("BtnPauseQuit"));
     }},
};

void PlayAndLeave(TestApp& app, const Way& w) {
  OpenHub(app);
  CloseDaily(app);
  ASSERT_TRUE(app.Tap("BtnGroup" + std::to_string(w.group)));
  ASSERT_TRUE(app.Tap("Tile" + std::to_string(w.game)));
  app.Frames(2);
  ASSERT_EQ(app.engine().activeSceneName(), "GM" + std::to_string(w.game));
  w.leave(app);
  for (int i = 0; i < 30 && app.engine().activeSceneName() != "Home"; ++i) app.Frames(1);
  ASSERT_EQ(app.engine().activeSceneName(), "Home") << w.name;
  app.Frames(2);
}

TEST(BackToGroup, OffByDefaultTheHubOpensOnItsMainScreen) {
  for (const Way& w : kWays) {
    TestApp app(TestApp::Options::WithoutPixels());
    SeedPlayer(app, true);
    EXPECT_FALSE(vellora::ChoiceOn(&app.store(), vellora::Choice::BackToGroup));
    PlayAndLeave(app, w);
    EXPECT_TRUE(app.Shown("_CTNMain")) << w.name;
    EXPECT_FALSE(app.Shown(w.container)) << w.name;
  }
}

TEST(BackToGroup, TurnedOnInTheSettingsTheGroupPageOpensAgain) {
  for (const Way& w : kWays) {
    TestApp app(TestApp::Options::WithoutPixels());
    SeedPlayer(app, true);
    OpenHub(app);
    CloseDaily(app);
    ASSERT_TRUE(app.Tap("BtnSettings"));
    ASSERT_TRUE(app.Tap("BtnChoiceBackToGroup"));
    EXPECT_EQ(app.Text("BtnChoiceBackToGroup"), "Back to the game's group: On");
    ASSERT_TRUE(app.Tap("BtnCloseSettings"));
    PlayAndLeave(app, w);
    EXPECT_TRUE(app.Shown(w.container)) << w.name;
    EXPECT_FALSE(app.Shown("_CTNMain")) << w.name;
    // Its Back still leads to the main screen, and a hub visit with no game
    // before it opens there too.
    ASSERT_TRUE(app.Tap("Back"));
    EXPECT_TRUE(app.Shown("_CTNMain"));
    OpenHub(app);
    EXPECT_TRUE(app.Shown("_CTNMain")) << w.name;
    EXPECT_FALSE(app.Shown(w.container)) << w.name;
  }
}

// A game opened from the main screen (a daily mission) comes back to it.
TEST(BackToGroup, AGameNotOpenedFromAGroupComesBackToTheMainScreen) {
  TestApp app(TestApp::Options::WithoutPixels());
  SeedPlayer(app, true);
  vellora::SetChoice(app.store(), vellora::Choice::BackToGroup, true);
  OpenHub(app);
  CloseDaily(app);
  Hub(app)->pickAGame(5);
  app.Frames(2);
  ASSERT_EQ(app.engine().activeSceneName(), "GM5");
  app.PressKey(SDLK_ESCAPE);
  for (int i = 0; i < 30 && app.engine().activeSceneName() != "Home"; ++i) app.Frames(1);
  ASSERT_EQ(app.engine().activeSceneName(), "Home");
  app.Frames(2);
  EXPECT_TRUE(app.Shown("_CTNMain"));
}

}  // namespace
