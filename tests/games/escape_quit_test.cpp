// Escape, the desktop's back key, leaves every game for the hub, and is the
// back of whatever dialog is on screen first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/headless/test_app.h"
#include "content/games.h"
#include "core/my_common.h"
#include "engine/core/engine.h"
#include "engine/input/keys.h"
#include "engine/ui/alerts.h"

namespace {
using vellora::TestApp;

struct Scene {
  std::string name;
  int game;
};
// Every game of the table, the duel and the gallery.
std::vector<Scene> AllScenes() {
  std::vector<Scene> v;
  for (const content::GameRow& g : content::Games()) v.push_back({std::string(g.scene), g.id});
  v.push_back({"Multi", -1});
  v.push_back({"Gallery", -1});
  return v;
}

void Open(TestApp& app, const Scene& s) {
  vellora::MyCommon::Get().playingGame = s.game;
  ASSERT_TRUE(app.Load(s.name));
  app.Advance(0.5);
}

TEST(EscapeQuit, LeavesEveryGameForTheHub) {
  for (const Scene& s : AllScenes()) {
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
