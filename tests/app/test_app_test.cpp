// The headless runner itself: scripted taps reach buttons, the virtual clock
// drives sequences, restarts keep saved values, unknown scenes are refused.
#include <gtest/gtest.h>

#include "app/headless/test_app.h"
#include "engine/core/engine.h"
#include "engine/store/store.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"

namespace {
using vellora::TestApp;

// Global because BuildProbe is a plain function with nothing to capture; the test zeroes it after
// loading and before the first tap.
int g_clicks = 0;

// Builds one button under a canvas, with its text on a child object. The object's name and its
// label differ on purpose, so that a tap can be tried by either.
void BuildProbe(ve::Engine& e) {
  auto& canvas = e.CreateObject("Canvas");
  canvas.AddComponent<ve::RectTransform>();
  canvas.AddComponent<ve::Canvas>();
  auto& btn = e.CreateObject("PlayButton", &canvas);
  auto& rt = btn.AddComponent<ve::RectTransform>();
  rt.sizeDelta = {300, 120};
  rt.anchoredPosition = {0, -200};
  btn.AddComponent<ve::Image>(ve::Color::Hex(0x3366FF), 24);
  auto& b = btn.AddComponent<ve::Button>();
  b.AddListener([] { ++g_clicks; });
  auto& label = e.CreateObject("Label", &btn);
  label.AddComponent<ve::RectTransform>().Stretch();
  label.AddComponent<ve::Text>().SetText("Play");
}

TEST(TestApp, TapsReachButtonsByNameAndLabel) {
  TestApp app;
  app.engine().RegisterScene("Probe", 50, BuildProbe);
  ASSERT_TRUE(app.Load("Probe"));
  app.Frames(1);
  g_clicks = 0;
  EXPECT_TRUE(app.Tap("PlayButton"));
  EXPECT_EQ(g_clicks, 1);
  // No object is called "Play": the tap has to find the label's text and still reach the button
  // that is its parent.
  EXPECT_TRUE(app.Tap("Play"));
  EXPECT_EQ(g_clicks, 2);
  // The button object holds no text itself, so this reads the one on its child.
  EXPECT_EQ(app.Text("PlayButton"), "Play");
  // A press that leaves the button before release is no click.
  auto c = app.ScreenCenter("PlayButton");
  ASSERT_TRUE(c);
  app.PointerDown(*c);
  // The button is 120 high, so its edge lies 60 from the centre in canvas units; a release 400
  // away is meant to land clear of it.
  app.PointerUp({c->x, c->y + 400});
  EXPECT_EQ(g_clicks, 2);
  EXPECT_TRUE(app.Screenshot("probe.png"));
}

TEST(TestApp, RestartKeepsSavedValuesAndUnknownScenesAreRefused) {
  TestApp app;
  app.store().SetInt("X", 7);
  app.store().Flush();
  app.Restart();
  EXPECT_EQ(app.store().GetInt("X", 0), 7);
  // Load reports an unknown name through its result, which is why the other tests assert on it.
  EXPECT_FALSE(app.Load("NoSuchScene"));
}

}  // namespace

namespace {
TEST(TestApp, TheVirtualClockStepIsConfigurable) {
  vellora::TestApp::Options o;
  o.frame_sec = 1.0 / 60;
  o.software_video = false;
  vellora::TestApp app(o);
  app.engine().RegisterScene("Empty", 51, [](ve::Engine&) {});
  ASSERT_TRUE(app.Load("Empty"));
  app.Advance(1.0);
  // One second in steps of 1/60 makes 60 frames. The exact count leaves no room for an extra frame
  // counted while the scene was loading.
  EXPECT_EQ(app.engine().time().frameCount(), 60u);
  EXPECT_NEAR(app.engine().time().time(), 1.0, 1e-9);
}
}  // namespace

namespace {
TEST(TestApp, TheWallClockKeepsStepWithTheVirtualClock) {
  vellora::TestApp::Options o;
  o.software_video = false;
  vellora::TestApp app(o);
  app.engine().RegisterScene("Empty", 52, [](ve::Engine&) {});
  ASSERT_TRUE(app.Load("Empty"));
  // Read after Load, so whatever time loading took stays out of the difference measured below.
  const ve::LocalDateTime start = app.clock().LocalNow();
  app.Advance(90.0);
  EXPECT_NEAR(ve::SecondsBetween(start, app.clock().LocalNow()), 90.0, 0.002);
}
}  // namespace
