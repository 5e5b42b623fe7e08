// Escape, the desktop's back key, leaves every game for the hub, and is the
// back of whatever dialog is on screen first.
#include <gtest/gtest.h>

#include <string>

#include "app/headless/test_app.h"
#include "core/my_common.h"
#include "engine/core/engine.h"
#include "engine/input/keys.h"
#include "engine/ui/alerts.h"

namespace {
using vellora::TestApp;

struct Scene {
  const char* name;
  int game;
};
constexpr Scene kGames[] = {{"GM0", 0},  {"GM1", 1},  {"GM2", 2},  {"GM3", 3},     {"GM4", 4},        {"GM5", 5},
                            {"GM6", 6},  {"GM7", 7},  {"GM8", 8},  {"GM9", 9},     {"GM10", 10},      {"GM11", 11},
                            {"Multi", -1}, {"Gallery", -1}};

void Open(TestApp& app, const Scene& s) {
  vellora::MyCommon::Get().playingGame = s.game;
  ASSERT_TRUE(app.Load(s.name));
  app.Advance(0.5);
}

TEST(EscapeQuit, LeavesEveryGameForTheHub) {
  for (const Scene& s : kGames) {
    TestApp app(TestApp::Options::WithoutPixels());
    Open(app, s);
    // A game waiting on the network asks first; Escape answers its alert.
    for (int i = 0; i < 3 && app.engine().activeSceneName() != "Home"; ++i) {
      app.PressKey(ve::key::Escape);
      app.Advance(0.2);
    }
    EXPECT_EQ(app.engine().activeSceneName(), "Home") << s.name;
  }
}

TEST(EscapeQuit, LeavesARoundUnderWayByItsPauseAndTheEndPanel) {
  // Jump Tap in play (Escape pauses; the pause's Quit leaves), then on its
  // end panel (Escape leaves).
  for (bool over : {false, true}) {
    TestApp app(TestApp::Options::WithoutPixels());
    Open(app, {"GM2", 2});
    app.TapAt({360, 1000});
    app.Advance(over ? 4 : 0.3);  // one jump, then a fall out of view
    EXPECT_EQ(app.Shown("_Over"), over);
    app.PressKey(ve::key::Escape);
    app.Advance(0.1);
    if (!over) {
      EXPECT_EQ(app.engine().activeSceneName(), "GM2");
      ASSERT_TRUE(app.Shown("_Paused"));
      ASSERT_TRUE(app.Tap("BtnPauseQuit"));
      app.Advance(0.1);
    }
    EXPECT_EQ(app.engine().activeSceneName(), "Home") << over;
  }
}

TEST(EscapeQuit, IsTheBackOfAnAlertFirst) {
  TestApp app(TestApp::Options::WithoutPixels());
  Open(app, {"GM2", 2});
  int answer = -1;
  app.alerts().Show("Connection Error", "Try later", {"Try again", "Quit"}, [&](int b) { answer = b; });
  app.PressKey(ve::key::Escape);
  EXPECT_EQ(answer, 1);
  EXPECT_FALSE(app.alerts().IsShowing());
  EXPECT_EQ(app.engine().activeSceneName(), "GM2");
  app.PressKey(ve::key::Escape);
  app.Advance(0.1);
  EXPECT_EQ(app.engine().activeSceneName(), "Home");
}

}  // namespace
