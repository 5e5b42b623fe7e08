// The arcade games' pause, played: Escape during a round (or the window
// losing focus) stops the round where it is, taps under the panel do
// nothing, Escape or Resume goes on, Quit goes home. Before a round Escape
// still leaves at once.
#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/headless/test_app.h"
#include "core/my_common.h"
#include "engine/core/engine.h"
#include "games/arcade/angle_jump/angle_jump.h"
#include "games/arcade/hearty/hearty.h"
#include "games/arcade/jump_tap/jump_tap.h"
#include "games/arcade/razi/razi.h"
#include "games/arcade/up_and_down/up_and_down.h"

namespace {
using vellora::TestApp;

// One row of the table the tests run over. The games start a round by different inputs and keep
// different state enums, so each row brings its own way in and its own check, and the test bodies
// stay the same for all of them.
struct Game {
  const char* name;
  int id;
  std::function<void(TestApp&)> start;     // from the ready screen into a round
  std::function<bool(TestApp&)> playing;   // a round under way
};

// C is named by the caller and S is deduced from the value passed. A scene without the component
// answers false instead of dereferencing null, so the check may also be asked after the game's
// scene is gone.
template <class C, class S>
bool StateIs(TestApp& a, S s) {
  auto* c = a.engine().FindComponent<C>();
  return c && c->currentState == s;
}

// The id picks the scene: 3 loads "GM3". It has to match the component type used in the same row,
// or playing() stays false and Open fails.
const Game kGames[] = {
    {"Razi", 0, [](TestApp& a) { a.TapAt({200, 1000}); },
     [](TestApp& a) { return StateIs<vellora::DownControl>(a, vellora::DownState::Playing); }},
    {"Hearty", 1,
     [](TestApp& a) {
       auto* c = a.engine().FindComponent<vellora::HeartControl>();
       // With no component the loop ends at once, no round starts, and Open's assertion reports it
       // by the game's name.
       for (size_t i = 0; c && i < c->_ChosenHeart.size(); ++i)
         if (c->_ChosenHeart[i]) {
           // Clicks the first chosen heart by its index: with flags 0, 0, 1 that is heart 2. The
           // break keeps it to one click, so the list is not read again after the game has handled
           // it.
           c->AHeartClicked(static_cast<int>(i));
           break;
         }
     },
     [](TestApp& a) { return StateIs<vellora::HeartControl>(a, vellora::HeartState::Playing); }},
    {"JumpTap", 2, [](TestApp& a) { a.TapAt({200, 1000}); },
     [](TestApp& a) { return StateIs<vellora::JTControl>(a, vellora::JTState::Playing); }},
    {"UpAndDown", 3, [](TestApp& a) { a.TapAt({360, 1100}); },
     [](TestApp& a) { return StateIs<vellora::UDControl>(a, vellora::UDState::Playing); }},
    {"AngleJump", 4, [](TestApp& a) { a.PressKey(SDLK_SPACE); },
     [](TestApp& a) { return StateIs<vellora::AG_Control>(a, vellora::AGState::Playing); }},
};

class ArcadePause : public ::testing::TestWithParam<Game> {
 protected:
  // Leaves the app in a running round, which the pause tests need: Escape on the ready screen goes
  // home instead of pausing.
  void Open(TestApp& app) {
    const Game& g = GetParam();
    ASSERT_TRUE(app.Load("GM" + std::to_string(g.id)));
    app.Advance(0.5);
    g.start(app);
    app.Frames(2);
    ASSERT_TRUE(g.playing(app)) << g.name << ": no round started";
  }
};

TEST_P(ArcadePause, EscapeStopsTheRoundUntilResumed) {
  const Game& g = GetParam();
  TestApp app(TestApp::Options::WithoutPixels());
  Open(app);
  app.PressKey(SDLK_ESCAPE);
  ASSERT_TRUE(app.Shown("_Paused")) << g.name;
  EXPECT_EQ(app.engine().activeSceneName(), "GM" + std::to_string(g.id)) << "the round is not lost";
  // Read once the panel is up, so the exact comparison after the loop covers paused time only.
  const double clock = app.engine().time().time();
  // A minute of taps and keys under the panel: nothing moves, nothing ends.
  for (int i = 0; i < 60; ++i) {
    app.TapAt({180, 1150});
    app.PressKey(SDLK_SPACE);
    app.Advance(1.0);
  }
  EXPECT_DOUBLE_EQ(app.engine().time().time(), clock) << g.name;
  EXPECT_TRUE(g.playing(app)) << g.name << ": the round ended under the pause";
  EXPECT_TRUE(app.Shown("_Paused"));
  app.PressKey(SDLK_ESCAPE);
  EXPECT_FALSE(app.Shown("_Paused"));
  // The clock moves only as frames run, so some must pass before it can be greater than the stored
  // value.
  app.Advance(0.2);
  EXPECT_GT(app.engine().time().time(), clock) << g.name << ": the clock runs again";
  // Paused again, Resume by its button.
  app.PressKey(SDLK_ESCAPE);
  ASSERT_TRUE(app.Shown("_Paused"));
  ASSERT_TRUE(app.Tap("Resume"));
  EXPECT_FALSE(app.Shown("_Paused"));
  EXPECT_FLOAT_EQ(app.engine().time().timeScale(), 1.0f);
}

TEST_P(ArcadePause, FocusLostPausesAndQuitGoesHome) {
  const Game& g = GetParam();
  TestApp app(TestApp::Options::WithoutPixels());
  Open(app);
  app.SetFocus(false);
  ASSERT_TRUE(app.Shown("_Paused")) << g.name;
  app.SetFocus(true);
  EXPECT_TRUE(app.Shown("_Paused")) << "nothing resumes by itself";
  ASSERT_TRUE(app.Tap("BtnPauseQuit"));
  app.Frames(3);
  EXPECT_EQ(app.engine().activeSceneName(), "Home");
  // The time scale belongs to the engine, not to the game's scene, so a scale left by the pause
  // would follow the player into the hub.
  EXPECT_FLOAT_EQ(app.engine().time().timeScale(), 1.0f);
}

TEST_P(ArcadePause, BeforeARoundEscapeLeavesAtOnce) {
  const Game& g = GetParam();
  TestApp app(TestApp::Options::WithoutPixels());
  ASSERT_TRUE(app.Load("GM" + std::to_string(g.id)));
  app.Advance(0.5);
  // Makes sure Escape meets the ready screen; in a running round it would open the panel and test
  // the other path.
  ASSERT_FALSE(g.playing(app));
  app.PressKey(SDLK_ESCAPE);
  app.Frames(3);
  EXPECT_EQ(app.engine().activeSceneName(), "Home") << g.name;
}

// The row's name ends the test's name, as in
// Games/ArcadePause.FocusLostPausesAndQuitGoesHome/Razi. GoogleTest wants these unique and made of
// letters, digits or underscores, hence "UpAndDown" without spaces.
INSTANTIATE_TEST_SUITE_P(Games, ArcadePause, ::testing::ValuesIn(kGames),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {
// The pause panel as it looks over a round of Jump Tap.
TEST(ArcadePauseLook, PanelOverARound) {
  // Default options here, not WithoutPixels as in the tests above, because this one takes a
  // picture.
  TestApp app;
  ASSERT_TRUE(app.Load("GM2"));
  app.Advance(0.5);
  app.TapAt({200, 1000});
  app.Advance(0.2);
  app.PressKey(SDLK_ESCAPE);
  ASSERT_TRUE(app.Shown("_Paused"));
  app.Screenshot("arcade_paused.png");
}
}  // namespace
